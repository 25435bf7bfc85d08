#!/bin/sh
# A sample that checked nothing fails: draws that hold none, and a part whose
# share holds none, over a small scratch repository; the same draws whole
# still pass; and a part of sample.sh over prepared draws of none says the
# refusal alone, in words.
#   refusals.sh ANCHOR_SAMPLE
set -e
sample="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
repo="$tmp/repo"
git init -q "$repo"
for n in 1 2 3; do
  seq 1 $((n * 10)) | sed 's/.*/const v& = &;/' >"$repo/values.js"
  git -C "$repo" add -A
  git -C "$repo" -c user.name=t -c user.email=t@t commit -qm "values $n"
done
"$sample" --repo "$repo" --seed 3 --count 1 --draw-only "$tmp/one.json" >/dev/null
python3 - "$tmp/one.json" "$tmp/none.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert len(d["draws"]) == 1, d
d["draws"] = []
json.dump(d, open(sys.argv[2], "w"))
PY

failed=0
# expect NAME RC WORDS ARGS...: the sample's exit status and a text its output holds.
expect() {
  name="$1" want="$2" words="$3"
  shift 3
  rc=0
  "$sample" --repo "$repo" --seed 3 --count 1 --targets HEAD "$@" >"$tmp/out" 2>&1 || rc=$?
  if [ "$rc" != "$want" ] || ! grep -qF "$words" "$tmp/out"; then
    echo "FAIL $name: exit $rc (want $want), output without \"$words\":"
    cat "$tmp/out"
    failed=1
  else
    echo "ok $name"
  fi
}
expect "the draws whole" 0 '"anchors": 1' --draws "$tmp/one.json"
expect "draws of none" 2 "holds no draws" --draws "$tmp/none.json"
expect "a share of none" 1 "no anchor was sampled: part 2/2 of 1 draws" --draws "$tmp/one.json" --part 2/2

# A part of sample.sh over prepared draws of none says the refusal alone.
run=$(python3 "$(dirname "$0")/../../scripts/run-folder" "$tmp/prepared")
mkdir -p "$run"
cp -r "$repo" "$run/repo"
"$sample" --repo "$run/repo" --seed 21 --count 1 --draw-only "$tmp/part-one.json" >/dev/null
python3 - "$tmp/part-one.json" "$run/draws.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["draws"] = []
json.dump(d, open(sys.argv[2], "w"))
PY
rc=0
TANDREL_SAMPLE_PART=1/3 sh "$(dirname "$0")/sample.sh" "$sample" "$(dirname "$0")" part "$tmp/prepared" >"$tmp/out" 2>&1 || rc=$?
if [ "$rc" != 2 ] || ! grep -qF "holds no draws" "$tmp/out" || grep -q "Traceback" "$tmp/out"; then
  echo "FAIL a part over draws of none: exit $rc (want 2), output not the refusal alone:"
  cat "$tmp/out"
  failed=1
else
  echo "ok a part over draws of none"
fi
exit "$failed"
