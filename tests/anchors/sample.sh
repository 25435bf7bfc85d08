#!/bin/sh
# Builds a scratch repository and samples 1,000 anchors over it, at the next
# commit, ten commits on and the newest; the report (without per-anchor
# timings) goes into the test log. Skipped (77) when the corpus lacks what
# the repository is made of (scripts/corpus).
#   sample.sh ANCHOR_SAMPLE HERE history          a scripted history of edits over rxjs 7.8.2
#   sample.sh ANCHOR_SAMPLE HERE versions NAME [SUBDIR]   one commit per published version
# With TANDREL_SAMPLE_PART=K/N only the K-th of each N anchors is checked
# (anchor_sample --part), so that N runs share the 1,000.
# Parts side by side share one repository and one drawing of the anchors, in
# the folder of their ctest run below DIR (scripts/run-folder), RUN here:
#   sample.sh ANCHOR_SAMPLE HERE prepare DIR history|versions NAME [SUBDIR]
#     makes RUN/repo and draws the 1,000 anchors into RUN/draws.json (a
#     missing corpus is written to RUN/skipped, and the parts skip too);
#   sample.sh ANCHOR_SAMPLE HERE part DIR
#     checks TANDREL_SAMPLE_PART's share of RUN's anchors.
set -e
sample="$1"
here="$2"
kind="$3"
corpus="${TANDREL_CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tandrel-corpus}"
draw="--seed 21 --count 1000 --origins random"

# make_repo KIND NAME SUBDIR REPO: the scratch repository; 77 when the corpus lacks it.
make_repo() {
  if [ "$1" = history ]; then
    src="$corpus/rxjs@7.8.2/package/src"
    [ -d "$src" ] || { echo "no corpus at $src"; return 77; }
    python3 "$here/make_history.py" "$src" "$4" --seed 21 --commits 30
  else
    python3 "$here/make_versions.py" "$corpus" "$2" "$4" $3 || return $?
  fi
}

# report OUT RC: the report without per-anchor timings, and RC. A sample that
# refused its input wrote no report; its own words have said why.
report() {
  [ -s "$1" ] || return "$2"
  python3 - "$1" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d.pop("timings", None)
print(json.dumps(d, indent=1)[:20000])
PY
  return "$2"
}

case "$kind" in
prepare)
  dir=$(python3 "$here/../../scripts/run-folder" "$4")
  rm -rf "$dir"
  mkdir -p "$dir"
  rc=0
  make_repo "$5" "$6" "$7" "$dir/repo" >"$dir/made.log" 2>&1 || rc=$?
  cat "$dir/made.log"
  if [ "$rc" = 77 ]; then
    cp "$dir/made.log" "$dir/skipped"
    exit 77
  fi
  [ "$rc" = 0 ] || exit "$rc"
  # shellcheck disable=SC2086
  "$sample" --repo "$dir/repo" $draw --draw-only "$dir/draws.json"
  ;;
part)
  dir=$(python3 "$here/../../scripts/run-folder" "$4")
  if [ -f "$dir/skipped" ]; then
    cat "$dir/skipped"
    exit 77
  fi
  [ -f "$dir/draws.json" ] || { echo "no prepared sample in $dir (its prepare test did not pass)"; exit 1; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  rc=0
  # shellcheck disable=SC2086
  "$sample" --repo "$dir/repo" $draw --targets C+1,C+10,HEAD --draws "$dir/draws.json" \
    ${TANDREL_DMP:+--dmp "$TANDREL_DMP"} ${TANDREL_SAMPLE_PART:+--part "$TANDREL_SAMPLE_PART"} > "$tmp/out.json" || rc=$?
  report "$tmp/out.json" "$rc"
  ;;
*)
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  make_repo "$kind" "$4" "$5" "$tmp/repo" || exit $?
  rc=0
  # shellcheck disable=SC2086
  "$sample" --repo "$tmp/repo" $draw --targets C+1,C+10,HEAD \
    ${TANDREL_DMP:+--dmp "$TANDREL_DMP"} ${TANDREL_SAMPLE_PART:+--part "$TANDREL_SAMPLE_PART"} > "$tmp/out.json" || rc=$?
  report "$tmp/out.json" "$rc"
  ;;
esac
