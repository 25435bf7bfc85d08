#!/bin/sh
# Samples 1,000 anchors over the published versions of an npm package (one
# commit per version), at the next version, ten versions on and the newest.
# Skipped (77) when the corpus lacks the versions (scripts/corpus).
set -e
sample="$1"
here="$2"
name="$3"
sub="$4"
corpus="${TANDREL_CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tandrel-corpus}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/make_versions.py" "$corpus" "$name" "$tmp/repo" $sub || exit $?
rc=0
"$sample" --repo "$tmp/repo" --seed 21 --count 1000 --origins random --targets C+1,C+10,HEAD ${TANDREL_DMP:+--dmp "$TANDREL_DMP"} > "$tmp/out.json" || rc=$?
python3 - "$tmp/out.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d.pop("timings", None)
print(json.dumps(d, indent=1)[:20000])
PY
exit $rc
