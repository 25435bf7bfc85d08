#!/bin/sh
# Builds a scratch history of edits over the corpus's rxjs sources and samples
# anchors over it; the report (without per-anchor timings) goes into the test
# log. Skipped (77) when the corpus has not been fetched (scripts/corpus).
set -e
sample="$1"
here="$2"
corpus="${TANDREL_CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tandrel-corpus}"
src="$corpus/rxjs@7.8.2/package/src"
[ -d "$src" ] || { echo "no corpus at $src"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/make_history.py" "$src" "$tmp/repo" --seed 21 --commits 30
rc=0
"$sample" --repo "$tmp/repo" --seed 21 --count 1000 --origins random --targets C+1,C+10,HEAD ${TANDREL_DMP:+--dmp "$TANDREL_DMP"} > "$tmp/out.json" || rc=$?
python3 - "$tmp/out.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d.pop("timings", None)
print(json.dumps(d, indent=1)[:20000])
PY
exit $rc
