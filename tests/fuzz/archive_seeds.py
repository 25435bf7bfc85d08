#!/usr/bin/env python3
"""Writes the seeds of the two archive targets into the folder given:
fuzz_agentunpack/ gets the unpacker's hostile archive corpus, fuzz_bpunpack/
a few blueprint archives, good and bad, made with the standard library only."""
import io
import json
import os
import subprocess
import sys
import tarfile
import zipfile

root = os.path.dirname(os.path.abspath(__file__))
out = sys.argv[1]
agent = os.path.join(out, "fuzz_agentunpack")
blue = os.path.join(out, "fuzz_bpunpack")
os.makedirs(agent, exist_ok=True)
os.makedirs(blue, exist_ok=True)
subprocess.run([sys.executable, os.path.join(root, "../../src/agentcatalog/testing/hostile_archives.py"), agent],
               check=True)

manifest = json.dumps({"schema": "tandrel.blueprint/1", "id": "fx", "name": "F", "version": "1",
                       "stacks": {"web": {"detect": ["package.json"], "agentsTemplate": "web/AGENTS.md"}}})
files = {"blueprint.json": manifest, "web/AGENTS.md": "# Agents\n", "skills/s1/SKILL.md": "skill\n"}


def tar(name, members):
    with tarfile.open(os.path.join(blue, name), "w:gz", format=tarfile.GNU_FORMAT) as t:
        for path, data, kind in members:
            info = tarfile.TarInfo(path)
            if kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                t.addfile(info)
            elif kind == "sym":
                info.type, info.linkname = tarfile.SYMTYPE, data
                t.addfile(info)
            else:
                raw = data.encode()
                info.size, info.mode = len(raw), 0o644
                t.addfile(info, io.BytesIO(raw))


def zipped(name, members):
    with zipfile.ZipFile(os.path.join(blue, name), "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in members:
            z.writestr(path, data)


tar("good.tar.gz", [("./fx", "", "dir")] + [("./fx/" + p, d, "file") for p, d in files.items()])
tar("escape.tar.gz", [("../x", "x", "file"), ("a", "/etc/passwd", "sym")])
zipped("good.zip", list(files.items()) + [("__MACOSX/._x", "junk"), (".git/HEAD", "ref")])
zipped("escape.zip", [("../evil", "x"), ("/abs", "y"), ("a\\b", "z")])
# The manifest's name taken by a folder: reading it must fail, not throw.
tar("manifest-folder.tar.gz", [("blueprint.json", "", "dir"), ("blueprint.json/x", "x", "file")])
