#!/bin/bash
# Remakes the canvas fixture screenshots: four phone-sized pages (390 x 844)
# shot by headless Chromium. Run from anywhere; writes beside this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
page() {
  local name=$1 body=$2
  cat >"$tmp/$name.html" <<HTML
<html><body style="margin:0;font-family:sans-serif;background:#f4f5f8;color:#1b1d22">
<div style="background:#2f6fed;color:white;padding:48px 20px 16px;font-size:22px;font-weight:600">$name</div>
<div style="padding:20px;font-size:16px;line-height:1.5">$body</div></body></html>
HTML
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=390,844 \
    --force-device-scale-factor=1 --screenshot="$here/$(echo "$name" | tr 'A-Z ' 'a-z-').png" \
    "file://$tmp/$name.html" >/dev/null 2>&1
}
page "Sign in" "<p>Welcome back.</p><input placeholder='E-mail' style='width:100%;padding:12px'><br><br>
<input type='password' style='width:100%;padding:12px'><br><br>
<button style='width:100%;padding:14px;background:#2f6fed;color:white;border:0;border-radius:8px'>Continue</button>"
page "Home" "<div style='background:white;border-radius:12px;padding:16px;margin-bottom:12px'>Your orders<br><b>3 on the way</b></div>
<div style='background:white;border-radius:12px;padding:16px;margin-bottom:12px'>Recommended<br><b>Running shoes</b></div>
<div style='background:#ffe9b8;border-radius:12px;padding:16px'>Sale ends tonight</div>"
page "Cart" "<div style='background:white;border-radius:12px;padding:16px;margin-bottom:12px'>Running shoes · 89.00</div>
<div style='background:white;border-radius:12px;padding:16px;margin-bottom:12px'>Socks · 9.00</div>
<button style='width:100%;padding:14px;background:#1f9d55;color:white;border:0;border-radius:8px'>Check out</button>"
page "Settings" "<ul style='list-style:none;padding:0'><li style='padding:14px 0;border-bottom:1px solid #ddd'>Account</li>
<li style='padding:14px 0;border-bottom:1px solid #ddd'>Notifications</li><li style='padding:14px 0;border-bottom:1px solid #ddd'>Privacy</li>
<li style='padding:14px 0;color:#c0392b'>Sign out</li></ul>"
