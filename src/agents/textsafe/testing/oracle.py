#!/usr/bin/env python3
"""The safe-text character rules worked out again from Python's own Unicode
database, as an oracle for the textsafe tests. Prints its Unicode version, then
for every code point the database assigns:

    <hex code point> <T><B><H>

T: a text of that one character passes the token test without extra
characters; B: the character is bad; H: it is hidden (each 1 or 0).
"""
import sys
import unicodedata

EXPLICIT_BIDI = {"LRE", "RLE", "PDF", "LRO", "RLO", "LRI", "RLI", "FSI", "PDI"}
BIDI_MARKS = {"ARABIC LETTER MARK", "LEFT-TO-RIGHT MARK", "RIGHT-TO-LEFT MARK"}


def variation_selector(ch):
    name = unicodedata.name(ch, "")
    return name.startswith("VARIATION SELECTOR-") or "FREE VARIATION SELECTOR" in name


def bidi_control(ch):
    return unicodedata.bidirectional(ch) in EXPLICIT_BIDI or unicodedata.name(ch, "") in BIDI_MARKS


def hangul_filler(ch):
    name = unicodedata.name(ch, "")
    return name.startswith("HANGUL") and name.endswith("FILLER") or name == "HALFWIDTH HANGUL FILLER"


def text(ch, category):
    if variation_selector(ch):
        return False
    # A lone surrogate has no UTF-8 form; it reads as U+FFFD, a symbol.
    return category[0] in "LM" or category == "Nd"


def bad(ch, category):
    if ch in "\n\t":
        return False
    return category in ("Cc", "Zl", "Zp") or bidi_control(ch)


def hidden(ch, category):
    if ch in "\t\n\r" or " " <= ch <= "~":
        return False
    if hangul_filler(ch):
        return True
    return category in ("Cf", "Zl", "Zp", "Cc")


def main():
    out = [unicodedata.unidata_version]
    for cp in range(0x110000):
        ch = chr(cp)
        category = unicodedata.category(ch)
        if category == "Cn":
            continue
        flags = (text(ch, category), bad(ch, category), hidden(ch, category))
        out.append("%04X %s" % (cp, "".join("1" if f else "0" for f in flags)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
