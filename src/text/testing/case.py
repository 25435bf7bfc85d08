#!/usr/bin/env python3
"""Prints Python's case mappings of every assigned code point whose str.upper
or str.lower is one character, as an oracle for the one-character mappings:
a first line with its Unicode version, then

    <hex code point> <hex upper or -> <hex lower or ->

where "-" stands for a mapping to more than one character (not compared).
"""
import sys
import unicodedata


def one(s):
    return "%04X" % ord(s) if len(s) == 1 else "-"


def main():
    out = [unicodedata.unidata_version]
    for cp in range(0x110000):
        ch = chr(cp)
        if unicodedata.category(ch) in ("Cn", "Cs"):
            continue
        out.append("%04X %s %s" % (cp, one(ch.upper()), one(ch.lower())))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
