#!/usr/bin/env python3
"""The blueprint library from outside: a fixture blueprint made here as a
folder, a .zip and a .tgz, imported with the built `tandrel`; the recorded
sha256 must equal this file's own reading of the folder hash (paths in byte
order, each as path NUL size NUL content, .git, node_modules and .DS_Store
left out), and `blueprint list --json` must show one entry per version.

Usage: blueprint_e2e.py TANDREL_PROGRAM
"""
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

PROGRAM = sys.argv[1]

FILES = {
    "blueprint.json": json.dumps({
        "schema": "tandrel.blueprint/1", "id": "fx", "name": "Fixture", "version": "VERSION",
        "stacks": {
            "web": {"name": "Web", "detect": ["package.json", "src/*.ts"], "templates": "web",
                    "skills": ["skills/review.md"],
                    "gates": [{"id": "test", "command": ["npm", "test"]}],
                    "passes": [{"name": "a11y", "prompt": "check labels", "on": True}],
                    "capture": {"dir": "capture"}},
            "ios": {"name": "iOS", "detect": ["*.xcodeproj"]},
        },
        "modules": {"auth": {"name": "Auth", "path": "modules/auth"}},
    }),
    "web/index.html": "<p>hi</p>\n",
    "skills/review.md": "Review the change.\n",
    "capture/start.sh": "#!/bin/sh\necho capture\n",
    "modules/auth/README.md": "auth\n",
    "web/\u00e9t\u00e9.txt": "summer\n",
}
LEFT_OUT = {".git/HEAD": "ref: refs/heads/main\n", "node_modules/x/i.js": "1\n", "web/.DS_Store": "finder"}


def tree_sha256(folder):
    listed = []
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d not in (".git", "node_modules")]
        for name in files:
            if name in (".git", "node_modules", ".DS_Store"):
                continue
            path = os.path.join(root, name)
            assert not os.path.islink(path), path
            listed.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    digest = hashlib.sha256()
    for rel in sorted(listed, key=lambda p: p.encode()):
        with open(os.path.join(folder, rel), "rb") as f:
            content = f.read()
        digest.update(rel.encode() + b"\0" + str(len(content)).encode() + b"\0" + content)
    return digest.hexdigest()


def files_for(version, with_left_out):
    files = dict(FILES)
    files["blueprint.json"] = files["blueprint.json"].replace("VERSION", version)
    if with_left_out:
        files.update(LEFT_OUT)
    return files


def tandrel(env, *args):
    done = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True)
    assert done.returncode == 0, (args, done.returncode, done.stderr)
    return done.stdout


def main():
    with tempfile.TemporaryDirectory(prefix="tandrel-blueprint-e2e-") as tmp:
        env = dict(os.environ, TANDREL_DATA_DIR=os.path.join(tmp, "data"))
        sources = []
        folder = os.path.join(tmp, "fx-folder")
        for rel, text in files_for("1.0.0", True).items():
            os.makedirs(os.path.dirname(os.path.join(folder, rel)), exist_ok=True)
            with open(os.path.join(folder, rel), "w", encoding="utf-8") as f:
                f.write(text)
        sources.append(("1.0.0", folder))
        zpath = os.path.join(tmp, "fx.zip")
        with zipfile.ZipFile(zpath, "w") as z:
            for rel, text in files_for("1.1.0", True).items():
                z.writestr("fx-main/" + rel, text)
            z.writestr("__MACOSX/._blueprint.json", "junk")
        sources.append(("1.1.0", zpath))
        tpath = os.path.join(tmp, "fx.tgz")
        with tarfile.open(tpath, "w:gz") as t:
            for rel, text in files_for("2.0.0", False).items():
                data = text.encode()
                info = tarfile.TarInfo("./" + rel)
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
        sources.append(("2.0.0", tpath))

        for version, source in sources:
            entry = json.loads(tandrel(env, "blueprint", "import", source, "--json"))
            installed = os.path.join(tmp, "data", "blueprints", "fx", version)
            assert entry["version"] == version, entry
            assert entry["sha256"] == tree_sha256(installed), (source, entry["sha256"], tree_sha256(installed))
            assert not os.path.exists(os.path.join(installed, ".git")), "an unhashed folder was installed"
        listed = json.loads(tandrel(env, "blueprint", "list", "--json"))
        assert [e["version"] for e in listed["blueprints"]] == ["2.0.0", "1.1.0", "1.0.0"], listed
        assert listed["schema"] == "tandrel.blueprints/1"
    print("blueprint e2e: ok")


if __name__ == "__main__":
    main()
