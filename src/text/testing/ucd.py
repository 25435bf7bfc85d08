#!/usr/bin/env python3
"""Prints what Python's own Unicode database says of every code point, as an
oracle for the character tables: a first line with its Unicode version, then
one line per code point it knows (or that has one of the properties):

    <hex code point> <general category> <V><B><W><H>

where each of V, B, W, H is 1 or 0: Variation_Selector, Bidi_Control,
White_Space and Hangul filler. The properties are worked out from the
database's names and bidirectional classes, not copied from a list.
"""
import sys
import unicodedata

EXPLICIT_BIDI = {"LRE", "RLE", "PDF", "LRO", "RLO", "LRI", "RLI", "FSI", "PDI"}
BIDI_MARKS = {"ARABIC LETTER MARK", "LEFT-TO-RIGHT MARK", "RIGHT-TO-LEFT MARK"}


def properties(ch):
    name = unicodedata.name(ch, "")
    variation = name.startswith("VARIATION SELECTOR-") or "FREE VARIATION SELECTOR" in name
    bidi = unicodedata.bidirectional(ch) in EXPLICIT_BIDI or name in BIDI_MARKS
    # str.isspace also takes the information separators U+001C..U+001F (bidi
    # classes B and S), which are no White_Space.
    space = ch.isspace() and not "\x1c" <= ch <= "\x1f"
    filler = name.startswith("HANGUL") and name.endswith("FILLER") or name == "HALFWIDTH HANGUL FILLER"
    return variation, bidi, space, filler


def main():
    out = [unicodedata.unidata_version]
    for cp in range(0x110000):
        ch = chr(cp)
        category = unicodedata.category(ch)
        props = properties(ch)
        if category == "Cn" and not any(props):
            continue
        out.append("%04X %s %s" % (cp, category, "".join("1" if p else "0" for p in props)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
