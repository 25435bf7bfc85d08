#!/bin/sh
# Builds a scratch repository and samples 1,000 anchors over it, at the next
# commit, ten commits on and the newest; the report (without per-anchor
# timings) goes into the test log. Skipped (77) when the corpus lacks what
# the repository is made of (scripts/corpus).
#   sample.sh ANCHOR_SAMPLE HERE history          a scripted history of edits over rxjs 7.8.2
#   sample.sh ANCHOR_SAMPLE HERE versions NAME [SUBDIR]   one commit per published version
# With TANDREL_SAMPLE_PART=K/N only the K-th of each N anchors is checked
# (anchor_sample --part), so that N runs share the 1,000.
set -e
sample="$1"
here="$2"
kind="$3"
corpus="${TANDREL_CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tandrel-corpus}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ "$kind" = history ]; then
  src="$corpus/rxjs@7.8.2/package/src"
  [ -d "$src" ] || { echo "no corpus at $src"; exit 77; }
  python3 "$here/make_history.py" "$src" "$tmp/repo" --seed 21 --commits 30
else
  python3 "$here/make_versions.py" "$corpus" "$4" "$tmp/repo" $5 || exit $?
fi
rc=0
"$sample" --repo "$tmp/repo" --seed 21 --count 1000 --origins random --targets C+1,C+10,HEAD \
  ${TANDREL_DMP:+--dmp "$TANDREL_DMP"} ${TANDREL_SAMPLE_PART:+--part "$TANDREL_SAMPLE_PART"} > "$tmp/out.json" || rc=$?
python3 - "$tmp/out.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d.pop("timings", None)
print(json.dumps(d, indent=1)[:20000])
PY
exit $rc
