#!/usr/bin/env bash
# The recording daemon as a script outside meets it: `tandrel record serve
# --json` started as a child, its one line read with jq, its refusals
# checked with curl, and an interrupt that ends a session left open as failed.
#   daemon_curl.sh TANDREL_PROGRAM
set -uo pipefail

tandrel="$1"
browser="${TANDREL_TEST_BROWSER:-/usr/bin/chromium}"
for need in curl jq git; do
  command -v "$need" >/dev/null || { echo "daemon_curl: $need is missing" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tandrel-daemon-curl-XXXXXX")"
serve_pid=""
cleanup() {
  [[ -n "$serve_pid" ]] && kill "$serve_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export TANDREL_DATA_DIR="$work/data" TANDREL_CACHE_DIR="$work/cache"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

failed=0
check() {  # check NAME GOT WANT
  if [[ "$2" != "$3" ]]; then
    failed=$((failed + 1))
    printf 'FAIL %s\n  got:  %s\n  want: %s\n' "$1" "$2" "$3"
  fi
}

repo="$work/repo"
mkdir -p "$repo"
git -C "$repo" init -q -b main
echo one >"$repo/a.txt"
git -C "$repo" add -A
git -C "$repo" -c user.name=T -c user.email=t@example.com commit -q -m one
head="$(git -C "$repo" rev-parse HEAD)"

# iOS tools first on PATH, each leaving a marker if anything ever runs it.
mkdir -p "$work/bin"
for tool in xcrun quillon; do
  printf '#!/bin/sh\ntouch "%s/ran-%s"\n' "$work" "$tool" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

args=(record serve --json --project "$repo" --allow-host app.example.com)
[[ -x "$browser" ]] && args+=(--browser "$browser")
PATH="$work/bin:$PATH" "$tandrel" "${args[@]}" >"$work/serve.out" 2>"$work/serve.err" &
serve_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/serve.out" ]] && break
  sleep 0.1
done
line="$(head -n1 "$work/serve.out")"
check "one JSON line with three keys" "$(jq -c 'keys' <<<"$line")" '["attributionUrl","token","url"]'
url="$(jq -r .url <<<"$line")"
token="$(jq -r .token <<<"$line")"
attribution="$(jq -r .attributionUrl <<<"$line")"
check "attribution URL" "$attribution" "$url/v1/attribution"
[[ "$url" =~ ^http://127\.0\.0\.1:[0-9]+$ ]] && check "loopback URL" ok ok || check "loopback URL" "$url" "http://127.0.0.1:PORT"
[[ "$token" =~ ^[0-9a-f]{48}$ ]] && check "token of 48 hex digits" ok ok || check "token of 48 hex digits" "$token" "48 hex digits"

# call METHOD PATH AUTH [curl args...]: prints "STATUS CONTENT-TYPE BODY".
call() {
  local method="$1" path="$2" auth="$3"
  shift 3
  local out
  out="$(curl -sS -o "$work/body" -w '%{http_code} %{content_type}' -X "$method" \
    ${auth:+-H "Authorization: $auth"} "$@" "$url$path")"
  printf '%s %s' "$out" "$(tr -d '\n' <"$work/body")"
}
bearer="Bearer $token"
expect() {  # expect NAME STATUS ERROR METHOD PATH AUTH [curl args...]
  local name="$1" status="$2" error="$3"
  shift 3
  check "$name" "$(call "$@")" "$status application/json $(jq -cn --arg e "$error" '{error: $e}')"
}

# The token, before any routing.
changed="${token:0:20}$([[ "${token:20:1}" == a ]] && echo b || echo a)${token:21}"
for path in /v1/health /health /v1/nowhere /v1/sessions; do
  expect "one character changed on $path" 401 unauthorized GET "$path" "Bearer $changed"
  expect "lower-case bearer on $path" 401 unauthorized GET "$path" "bearer $token"
  expect "no token on $path" 401 unauthorized GET "$path" ""
done
# A blank after the token is optional white space on the wire, which HTTP
# drops from the value before any server sees it (the in-process tests send
# it as part of the value); a blank before the token is part of it.
expect "a space before the token" 401 unauthorized GET /v1/health "Bearer  $token"
expect "the token alone" 401 unauthorized GET /v1/health "$token"
check "health" "$(call GET /v1/health "$bearer")" '200 application/json {"ok":true}'

# Routes: methods and paths compared exactly.
expect "no /v1/ prefix" 404 "unknown recorder endpoint" GET /health "$bearer"
expect "POST to health" 404 "unknown recorder endpoint" POST /v1/health "$bearer" -d '{}'
expect "GET to sessions" 404 "unknown recorder endpoint" GET /v1/sessions "$bearer"
expect "sessions/ alone" 404 "missing session action" POST /v1/sessions/ "$bearer" -d '{}'
expect "a session id with no action" 404 "missing session action" POST /v1/sessions/abc "$bearer" -d '{}'
expect "an empty session id" 404 "missing session action" POST /v1/sessions//step "$bearer" -d '{}'
expect "an unknown session" 404 "unknown session nope" POST /v1/sessions/nope/step "$bearer" -d '{}'

# Bodies: 4 MiB and one byte is too large, on every endpoint that decodes one.
head -c $((4 * 1024 * 1024 + 1)) /dev/zero | tr '\0' ' ' >"$work/big.json"
for path in /v1/sessions /v1/attribution; do
  expect "4 MiB + 1 to $path" 400 "invalid JSON: http: request body too large" \
    POST "$path" "$bearer" -H 'Content-Type: application/json' --data-binary "@$work/big.json"
done
got="$(call POST /v1/sessions "$bearer" -d '{"baseUrl":')"
[[ "$got" == '400 application/json {"error":"invalid JSON: '* ]] && check "malformed JSON" ok ok ||
  check "malformed JSON" "$got" '400 ... invalid JSON: ...'
expect "an unapproved host" 403 "host \"evil.example.com\" is not in Tandrel's approved allowed hosts" \
  POST /v1/sessions "$bearer" -d '{"allowedHosts":["evil.example.com"]}'
expect "an invalid host" 403 "invalid allowed host \"bad host\": host \"bad host\" must be a bare DNS name without scheme, port or wildcard" \
  POST /v1/sessions "$bearer" -d '{"allowedHosts":["bad host"]}'
expect "an iOS session on Linux" 400 "iOS Quillon capture requires macOS with Xcode and quillon installed" \
  POST /v1/sessions "$bearer" -d '{"platform":" IOS "}'
check "no iOS tool ran" "$(ls "$work" | grep -c '^ran-')" 0
expect "an attribution with a blank file" 400 "files (or file) is required" \
  POST /v1/attribution "$bearer" -d '{"requestId":"wvk_x_st_1","file":"   "}'
check "an attribution no session matches" \
  "$(call POST /v1/attribution "$bearer" -d '{"requestId":"wvk_none_st_1","file":"src/a.ts"}')" \
  '200 application/json {"ok":true,"matched":0}'

# Two live sessions.
start() {
  curl -sS -H "Authorization: $bearer" -d '{}' "$url/v1/sessions"
}
first="$(start)" second="$(start)"
first_id="$(jq -r .sessionId <<<"$first")" second_id="$(jq -r .sessionId <<<"$second")"
check "a session start answers its id twice" "$(jq -r '.runId == .sessionId and (.runDir | length > 0)' <<<"$first")" true
check "a session start names the attribution URL" "$(jq -r .attributionUrl <<<"$second")" "$attribution"
expect "an attribution without request id, two sessions live" 400 \
  "requestId is required when no single active step is in flight" \
  POST /v1/attribution "$bearer" -d '{"file":"src/a.ts"}'
check "an attribution for one session's step" \
  "$(call POST /v1/attribution "$bearer" -d "{\"requestId\":\"wvk_${first_id}_st_4\",\"file\":\"src/a.ts\"}")" \
  '200 application/json {"ok":true,"matched":1}'
expect "an unknown action" 404 "unknown session action pause" POST "/v1/sessions/$first_id/pause" "$bearer" -d '{}'
got="$(call POST "/v1/sessions/$first_id/finish" "$bearer" -d 'not json')"
[[ "$got" == "200 application/json {"*"\"runId\":\"$first_id\""* ]] && check "a finish with a malformed body" ok ok ||
  check "a finish with a malformed body" "$got" "200 with the FinishResult of $first_id"
expect "a second finish" 404 "unknown session $first_id" POST "/v1/sessions/$first_id/finish" "$bearer" -d '{}'
meta="$(head -n1 "$(jq -r .runDir <<<"$first")/trace.ndjson")"
check "the daemon's defaults in the trace" "$(jq -c '[.source, .commit]' <<<"$meta")" "[\"test\",\"$head\"]"

# Headers that trickle in past 10 s: the connection is closed with no answer.
(
  trap '' PIPE
  exec 3<>"/dev/tcp/127.0.0.1/${url##*:}"
  printf 'GET /v1/health HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n' "$token" >&3
  for i in $(seq 11); do
    sleep 1
    printf 'X-Slow-%d: a\r\n' "$i" >&3 2>/dev/null || break
  done
  printf '\r\n' >&3 2>/dev/null
  timeout 3 cat <&3 >"$work/trickle"
  exec 3<&-
)
check "headers trickled over 11 s get no answer" "$(head -c 200 "$work/trickle")" ""

# An interrupt: exit 0, and the session left open ends failed.
kill -INT "$serve_pid"
wait "$serve_pid"
check "SIGINT exit status" "$?" 0
serve_pid=""
end="$(tail -n1 "$(jq -r .runDir <<<"$second")/trace.ndjson")"
check "the open session's end record" "$(jq -c '[.type, .status, .error]' <<<"$end")" \
  '["end","failed","session was not explicitly finished before script exited"]'
check "nothing answers afterwards" "$(curl -s -o /dev/null -w '%{http_code}' "$url/v1/health")" 000
check "no token in the daemon's error output" "$(grep -c "$token" "$work/serve.err")" 0

if ((failed)); then
  echo "daemon_curl: $failed checks failed"
  exit 1
fi
echo "daemon_curl: every check held"
