#!/usr/bin/env bash
# Makes the fixture app's project: a git repository of src/ committed at a
# fixed time (so its commit is the same on every machine), the Chromium-rendered
# run folder of that commit, ingested into a data folder of its own.
#   make_project.sh TANDREL DIR   makes DIR/repo, DIR/runs and DIR/data
# Run the program afterwards with TANDREL_DATA_DIR=DIR/data.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tandrel=$1
dir=$2
mkdir -p "$dir/repo"
cp -r "$here/src" "$dir/repo/"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=Fixture GIT_AUTHOR_EMAIL=fixture@example.com GIT_AUTHOR_DATE=2026-01-02T03:00:00Z
export GIT_COMMITTER_NAME=Fixture GIT_COMMITTER_EMAIL=fixture@example.com GIT_COMMITTER_DATE=2026-01-02T03:00:00Z
git -C "$dir/repo" init -q -b main .
git -C "$dir/repo" add -A
git -C "$dir/repo" commit -qm 'The profile app'
python3 "$here/make_runs.py" "$dir/runs" "$(git -C "$dir/repo" rev-parse HEAD)" >/dev/null
TANDREL_DATA_DIR="$dir/data" "$tandrel" ingest --project "$dir/repo" "$dir/runs/web-1" >/dev/null
