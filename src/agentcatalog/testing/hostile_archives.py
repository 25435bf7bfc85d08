#!/usr/bin/env python3
"""Writes the unpacker's hostile archive corpus into the folder given: one
archive per case, named after it, made with the standard library only."""
import gzip
import io
import os
import stat
import sys
import tarfile
import zipfile


def tar(path, members, mode="w:gz"):
    with tarfile.open(path, mode, format=tarfile.GNU_FORMAT) as t:
        for m in members:
            kind = m[0]
            info = tarfile.TarInfo(m[1])
            info.mode = 0o644
            data = None
            if kind == "file":
                data = m[2].encode() if isinstance(m[2], str) else m[2]
                info.size = len(data)
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
            elif kind == "sym":
                info.type = tarfile.SYMTYPE
                info.linkname = m[2]
            elif kind == "hard":
                info.type = tarfile.LNKTYPE
                info.linkname = m[2]
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
            elif kind == "chr":
                info.type = tarfile.CHRTYPE
                info.devmajor, info.devminor = 1, 3
            t.addfile(info, io.BytesIO(data) if data is not None else None)


def zipped(path, members):
    with zipfile.ZipFile(path, "w") as z:
        for m in members:
            kind, name = m[0], m[1]
            info = zipfile.ZipInfo(name)
            if kind == "file":
                info.external_attr = (stat.S_IFREG | 0o755) << 16
                z.writestr(info, m[2])
            elif kind == "sym":
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, m[2])
            elif kind == "dir":
                info.external_attr = (stat.S_IFDIR | 0o755) << 16
                z.writestr(info, "")


def main(out):
    ok = ("file", "bin/agent", "#!/bin/sh\n")
    cases = {
        "dotdot": [("file", "../x", "x")],
        "abs": [("file", "/abs", "x")],
        "drive": [("file", "C:x", "x")],
        "backslash": [("file", "a\\b", "x")],
        "device-name": [("file", "NUL", "x")],
        "dot-file": [("file", ".", "x")],
        "dot-dir": [("dir", "./"), ok],
        "duplicate": [("file", "bin/agent", "first"), ("file", "bin/agent", "second")],
        "file-over-dir": [("dir", "bin/agent"), ("file", "bin/agent/x", "x"), ("file", "bin/agent", "x")],
        "hard-later": [("hard", "a", "bin/agent"), ok],
        "hard-dir": [("dir", "d"), ("hard", "a", "d")],
        "hard-sym": [("sym", "s", "bin/agent"), ok, ("hard", "a", "s")],
        "hard-out": [("hard", "a", "../x")],
        "hard-ok": [ok, ("hard", "bin/copy", "bin/agent")],
        "sym-up": [ok, ("sym", "up", "../..")],
        "sym-abs": [ok, ("sym", "abs", "/etc/passwd")],
        "sym-via-link": [ok, ("sym", "out", ".."), ("sym", "out/inner", "x")],
        "sym-chain": [ok, ("dir", "d"), ("sym", "a", "d/b/.."), ("sym", "d/b", "..")],
        "sym-sibling": [ok, ("sym", "bin/alias", "agent")],
        "devices": [("fifo", "pipe"), ("chr", "null"), ok],
        "many": [("file", "f%d" % i, "") for i in range(11)],
        "bomb": [("file", "big", b"\0" * 4097)],
        "budget-exact": [("file", "big", b"\0" * 4096)],
    }
    for name, members in cases.items():
        tar(os.path.join(out, name + ".tar.gz"), members)
    tar(os.path.join(out, "ok.tar.bz2"), [ok], "w:bz2")
    zipped(os.path.join(out, "ok.zip"), [("dir", "bin/"), ok, ("sym", "bin/alias", "agent")])
    zipped(os.path.join(out, "zip-many.zip"), [("file", "f%d" % i, "") for i in range(11)])
    zipped(os.path.join(out, "zip-long-link.zip"), [ok, ("sym", "long", "a" * 4097)])
    zipped(os.path.join(out, "zip-dotdot.zip"), [("file", "../x", "x")])
    # Bytes after the tar's end, inside the gzip stream; then the same stream
    # without its trailer, so only the drain meets the missing checksum.
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as t:
        info = tarfile.TarInfo("bin/agent")
        info.size = 10
        t.addfile(info, io.BytesIO(b"#!/bin/sh\n"))
    trailing = gzip.compress(raw.getvalue() + b"garbage" * 10000)
    open(os.path.join(out, "trailing.tar.gz"), "wb").write(trailing)
    open(os.path.join(out, "no-trailer.tar.gz"), "wb").write(trailing[:-8])
    # Damaged streams.
    good = open(os.path.join(out, "duplicate.tar.gz"), "rb").read()
    open(os.path.join(out, "truncated.tar.gz"), "wb").write(good[: len(good) // 2])
    bz = bytearray(open(os.path.join(out, "ok.tar.bz2"), "rb").read())
    bz[len(bz) // 2] ^= 0xFF
    open(os.path.join(out, "corrupt.tar.bz2"), "wb").write(bytes(bz))


if __name__ == "__main__":
    main(sys.argv[1])
