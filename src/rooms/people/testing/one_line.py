#!/usr/bin/env python3
"""oneLine and CleanName worked out again from Python's Unicode database, as an
oracle for the people tests. Prints one JSON object a line for texts made of
every assigned code point, 24 at a time between varied white space:

    {"in": text, "line": oneLine(text, 10**9), "short": oneLine(text, 7),
     "name": CleanName's text, "ok": CleanName's answer}
"""
import json
import os
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "agents", "textsafe", "testing"))
import oracle  # noqa: E402  (the textsafe rules: hidden)

# The White_Space property (PropList.txt); str.split() counts more (U+001C..U+001F).
WHITE_SPACE = {chr(c) for c in [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                                0x2028, 0x2029, 0x202F, 0x205F, 0x3000]}


def fold(s):
    words, word = [], ""
    for ch in s:
        if ch in WHITE_SPACE:
            if word:
                words.append(word)
            word = ""
        else:
            word += ch
    if word:
        words.append(word)
    return " ".join(words)


def hidden(ch):
    return oracle.hidden(ch, unicodedata.category(ch))


def one_line(s, limit):
    kept = [ch for ch in fold(s) if ch != "\ufffd" and not hidden(ch)]
    return "".join(kept[:limit])


def clean_name(s):
    joined = fold(s)
    if 1 <= len(joined) <= 40 and not any(hidden(ch) for ch in joined):
        return joined, True
    return "", False


def main():
    points = [chr(c) for c in range(0x110000)
              if unicodedata.category(chr(c)) not in ("Cn", "Cs")]
    seps = [" ", "  ", "\t", "\n ", "\u3000", "\u00a0\u2028", "", "\r\n"]
    out = []
    for i in range(0, len(points), 24):
        chunk = points[i:i + 24]
        text = " " + "".join(ch + seps[(i + j) % len(seps)] for j, ch in enumerate(chunk))
        name, ok = clean_name(text)
        out.append(json.dumps({"in": text, "line": one_line(text, 10**9), "short": one_line(text, 7),
                               "name": name, "ok": ok}))
    # Names short enough to be accepted, one code point each.
    for ch in points:
        name, ok = clean_name(" a" + ch + "b ")
        out.append(json.dumps({"in": " a" + ch + "b ", "line": one_line(" a" + ch + "b ", 10**9),
                               "short": one_line(" a" + ch + "b ", 7), "name": name, "ok": ok}))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
