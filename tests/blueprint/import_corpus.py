#!/usr/bin/env python3
"""Hostile sources for `tandrel blueprint import`, made here with the standard
library: bad manifests, folders with links, zips and tarballs with climbing
names, links, devices, too many entries or too many bytes, and library files
that cannot be read. Each refused import must print its own message and exit
1 (2 for a usage mistake), leave no ".import-" folder and leave the library
file byte for byte as it was; the sources next to them that must be accepted
are imported too.

Usage: import_corpus.py TANDREL_PROGRAM
"""
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile

PROGRAM = sys.argv[1]
PREFIX = "tandrel blueprint import: "
MAX_BYTES = 64 << 20


def manifest(**changes):
    m = {"schema": "tandrel.blueprint/1", "id": "fx", "name": "Fixture", "version": "1.0.0",
         "stacks": {"web": {"name": "Web", "templates": "web"}}}
    m.update(changes)
    return json.dumps(m)


def stack(**fields):
    return {"web": dict({"name": "Web"}, **fields)}


def files(text=None, **extra):
    out = {"blueprint.json": text if text is not None else manifest(),
           "web/index.html": "<p>hi</p>", "modules/auth/README.md": "auth"}
    out.update(extra)
    return out


class Sources:
    def __init__(self, root):
        self.root = root
        os.makedirs(root)

    def folder(self, name, content, links=()):
        path = os.path.join(self.root, name)
        for rel, text in content.items():
            os.makedirs(os.path.dirname(os.path.join(path, rel)), exist_ok=True)
            with open(os.path.join(path, rel), "w", encoding="utf-8") as f:
                f.write(text)
        for rel, target in links:
            os.makedirs(os.path.dirname(os.path.join(path, rel)), exist_ok=True)
            os.symlink(target, os.path.join(path, rel))
        return path

    def zip(self, name, content, links=()):
        path = os.path.join(self.root, name)
        with zipfile.ZipFile(path, "w") as z:
            for rel, text in content.items():
                z.writestr(zipfile.ZipInfo(rel), text)
            for rel, target in links:
                info = zipfile.ZipInfo(rel)
                info.create_system = 3  # Unix, so the mode bits below are read
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, target)
        return path

    def tgz(self, name, content, special=()):
        """special: (name, tarfile type, link target) entries after the files."""
        path = os.path.join(self.root, name)
        with tarfile.open(path, "w:gz") as t:
            for rel, text in content.items():
                data = text if isinstance(text, bytes) else text.encode()
                info = tarfile.TarInfo(rel)
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
            for rel, kind, target in special:
                info = tarfile.TarInfo(rel)
                info.type = kind
                info.linkname = target
                if kind == tarfile.CHRTYPE:
                    info.devmajor, info.devminor = 1, 3
                t.addfile(info)
        return path

    def plain(self, name, text="x"):
        path = os.path.join(self.root, name)
        with open(path, "w") as f:
            f.write(text)
        return path


def run(data, *args):
    env = dict(os.environ, TANDREL_DATA_DIR=data)
    return subprocess.run([PROGRAM, "blueprint", "import", *args], env=env, capture_output=True, text=True)


def snapshot(data):
    """The library file's bytes (None when absent, "dir" for a folder) and the
    names in the blueprints folder but for the lock file, which a refused import
    may be the first to take."""
    folder = os.path.join(data, "blueprints")
    library = os.path.join(folder, "blueprints.json")
    if os.path.isdir(library):
        content = "dir"
    elif os.path.exists(library):
        with open(library, "rb") as f:
            content = f.read()
    else:
        content = None
    names = sorted(n for n in os.listdir(folder) if n != "blueprints.lock") if os.path.isdir(folder) else []
    return content, names


def expect_refused(failures, case, data, args, want, status=1):
    before = snapshot(data)
    done = run(data, *args)
    after = snapshot(data)
    line = PREFIX + want
    if done.returncode != status:
        failures.append(f"{case}: exit {done.returncode}, want {status}: {done.stderr!r}")
    # A message ending in ": " goes on with a system error of its own.
    elif not (done.stderr.startswith(line) if want.endswith(": ") else done.stderr == line + "\n"):
        failures.append(f"{case}: said {done.stderr!r}, want {line!r}")
    if any(n.startswith(".import-") for n in after[1]):
        failures.append(f"{case}: a staging folder was left: {after[1]}")
    if after[0] != before[0]:
        failures.append(f"{case}: the library file changed")
    if after[1] != before[1]:
        failures.append(f"{case}: the blueprints folder changed: {before[1]} -> {after[1]}")


def expect_imported(failures, case, data, args, version="1.0.0", id_="fx"):
    done = run(data, *args, "--json")
    if done.returncode != 0:
        failures.append(f"{case}: exit {done.returncode}: {done.stderr!r}")
        return None
    entry = json.loads(done.stdout)
    if (entry["id"], entry["version"]) != (id_, version):
        failures.append(f"{case}: imported {entry['id']}@{entry['version']}")
    names = snapshot(data)[1]
    if any(n.startswith(".import-") for n in names):
        failures.append(f"{case}: a staging folder was left: {names}")
    return os.path.join(data, "blueprints", id_, version)


def source_cases(src):
    id65 = "a" * 65
    deep = {"a/b/" + k: v for k, v in files().items()}
    two = {"one/" + k: v for k, v in files().items()}
    two["two/x"] = "x"
    many = files(**{f"web/f{i}": "x" for i in range(2001 - len(files()))})
    fill = MAX_BYTES + 1 - sum(len(v.encode()) for v in files(manifest(id="big")).values())
    over = files(manifest(id="big"), **{"web/zeros": b"\0" * fill})
    return [
        # manifests
        ("schema", src.folder("schema", files(manifest(schema="ostmere.blueprint/1"))),
         'blueprint schema "ostmere.blueprint/1" is not "tandrel.blueprint/1"'),
        ("id of 65", src.folder("id65", files(manifest(id=id65))),
         f'blueprint id "{id65}" must match ^[a-z0-9][a-z0-9._-]{{0,63}}$'),
        ("id upper case", src.folder("idupper", files(manifest(id="Fx"))),
         'blueprint id "Fx" must match ^[a-z0-9][a-z0-9._-]{0,63}$'),
        ("id with a dot first", src.folder("iddot", files(manifest(id=".fx"))),
         'blueprint id ".fx" must match ^[a-z0-9][a-z0-9._-]{0,63}$'),
        ("version with a space", src.folder("version", files(manifest(version="1.0 beta"))),
         'blueprint version "1.0 beta" must match ^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$'),
        ("name of spaces", src.folder("name", files(manifest(name="   "))), "blueprint name is empty"),
        ("no stacks", src.folder("nostacks", files(manifest(stacks={}))), "blueprint declares no stacks"),
        ("backslash path", src.folder("backslash", files(manifest(stacks=stack(templates="templates\\web")))),
         'stacks.web.templates ("templates\\\\web") must stay inside the blueprint folder'),
        ("climbing path", src.folder("climb", files(manifest(stacks=stack(templates="../shared")))),
         'stacks.web.templates ("../shared") must stay inside the blueprint folder'),
        ("absolute path", src.folder("abs", files(manifest(stacks=stack(agentsTemplate="/etc")))),
         'stacks.web.agentsTemplate ("/etc") must stay inside the blueprint folder'),
        ("drive path", src.folder("drive", files(manifest(stacks=stack(
            packages=[{"kind": "npm", "name": "x", "path": "C:/x"}])))),
         'stacks.web.packages ("C:/x") must stay inside the blueprint folder'),
        ("device name", src.folder("devname", files(manifest(stacks=stack(skills=["NUL"])))),
         'stacks.web.skills ("NUL") must stay inside the blueprint folder'),
        ("empty skill", src.folder("skill", files(manifest(stacks=stack(skills=[" "])))),
         "stacks.web.skills is empty"),
        ("module without path", src.folder("module", files(manifest(modules={"m": {"name": "M"}}))),
         "modules.m.path is empty"),
        ("gate without a first word", src.folder("gate", files(manifest(stacks=stack(
            gates=[{"id": "t", "command": ["", "x"]}])))),
         'stack "web" gate "t" has no command'),
        ("missing template", src.folder("notemplate", {"blueprint.json": manifest(stacks=stack(templates="web"))}),
         "blueprint stacks.web.templates (web): "),
        ("template linking out", src.folder("linkout", {"blueprint.json": manifest(stacks=stack(templates="tpl"))},
                                            links=[("tpl", "/etc")]),
         'copy blueprint folder: symlink "tpl" is not allowed in a blueprint'),
        # sources
        ("blank source", "   ", "choose a blueprint folder or archive to import"),
        ("missing source", os.path.join(src.root, "missing"), "read blueprint source: "),
        (".tar", src.plain("fx.tar"), 'unsupported blueprint source "fx.tar": pass a folder, .zip or .tar.gz'),
        (".7z", src.plain("fx.7z"), 'unsupported blueprint source "fx.7z": pass a folder, .zip or .tar.gz'),
        ("manifest two folders deep", src.zip("deep.zip", deep), "blueprint has no blueprint.json at its root: "),
        ("two top folders", src.zip("two.zip", two), "blueprint has no blueprint.json at its root: "),
        ("zip ../x", src.zip("climb.zip", files(**{"../x": "x"})),
         'unpack blueprint zip: archive entry ("../x") must stay inside the blueprint folder'),
        ("tar ../x", src.tgz("climb.tgz", files(**{"../x": "x"})),
         'unpack blueprint archive: archive entry ("../x") must stay inside the blueprint folder'),
        ("zip symbolic link", src.zip("link.zip", files(), links=[("l", "/etc/passwd")]),
         'unpack blueprint zip: archive contains symlink "l"'),
        ("tar symbolic link", src.tgz("link.tgz", files(), [("l", tarfile.SYMTYPE, "/etc/passwd")]),
         "unpack blueprint archive: unsupported tar entry \"l\" (type '2')"),
        ("tar hard link", src.tgz("hard.tgz", files(), [("h", tarfile.LNKTYPE, "blueprint.json")]),
         "unpack blueprint archive: unsupported tar entry \"h\" (type '1')"),
        ("tar device", src.tgz("dev.tgz", files(), [("null", tarfile.CHRTYPE, "")]),
         "unpack blueprint archive: unsupported tar entry \"null\" (type '3')"),
        ("2,001 entries", src.zip("many.zip", many), "unpack blueprint zip: archive has over 2000 files"),
        ("64 MiB + 1 bytes", src.tgz("over.tgz", over), f"unpack blueprint archive: archive exceeds {MAX_BYTES} bytes"),
        ("link in a source folder", src.folder("linked", files(), links=[("alias.html", "web/index.html")]),
         'copy blueprint folder: symlink "alias.html" is not allowed in a blueprint'),
    ]


def accepted_cases(src):
    """Sources next to the refused ones that import: (case, source, id, installed names that must be absent)."""
    git_link = src.folder("gitlink", files(manifest(id="gl"), **{".git/HEAD": "ref"}), links=[(".git/ORIG", "HEAD")])
    mac = files(manifest(id="mac"), **{"__MACOSX/._blueprint.json": "junk"})
    return [
        (".ZIP name", src.zip("UP.ZIP", files(manifest(id="upzip"))), "upzip", []),
        (".TGZ name", src.tgz("UP.TGZ", files(manifest(id="uptgz"))), "uptgz", []),
        ("__MACOSX entries", src.zip("mac.zip", mac), "mac", ["__MACOSX"]),
        ("a link inside .git", git_link, "gl", [".git"]),
        ("2,000 entries", src.zip("2000.zip", files(manifest(id="wide"), **{
            f"web/f{i}": "x" for i in range(2000 - len(files()))})), "wide", []),
    ]


def library_cases():
    """Library files as found: (case, content or None for a folder, refusal or "" when the import goes on)."""
    full = {"schema": "tandrel.blueprints/1", "blueprints": [
        {"id": f"b{i}", "name": "B", "version": "1.0.0", "stacks": ["web"], "source": "/x",
         "sha256": "0" * 64, "importedAt": "2026-01-01T00:00:00Z"} for i in range(64)]}
    return [
        ("an empty library file", "", ""),
        ("a list written as null", '{"schema":"tandrel.blueprints/1","blueprints":null}', ""),
        ("an ostmere schema", '{"schema":"ostmere.blueprints/1","blueprints":[]}',
         'blueprints catalog schema "ostmere.blueprints/1" is unknown'),
        ("invalid JSON", "{", "parse blueprints catalog: "),
        ("a folder named blueprints.json", None, "read blueprints catalog: "),
        ("a 65th entry", json.dumps(full, indent=2), "Tandrel keeps at most 64 blueprints"),
    ]


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="tandrel-import-corpus-") as tmp:
        src = Sources(os.path.join(tmp, "sources"))
        data = os.path.join(tmp, "data")
        good = src.folder("good", files(manifest(id="good")))
        if expect_imported(failures, "the first import", data, [good], id_="good") is None:
            print("\n".join(failures))
            sys.exit(1)

        for case, source, want in source_cases(src):
            expect_refused(failures, case, data, [source], want)
        usage = "pass one blueprint folder or archive\n\n"
        for case, args in (("no path", []), ("two paths", [good, good])):
            done = run(data, *args)
            if done.returncode != 2 or not done.stderr.startswith(PREFIX + usage + "usage: tandrel blueprint import "):
                failures.append(f"{case}: exit {done.returncode}: {done.stderr!r}")

        for case, source, id_, absent in accepted_cases(src):
            installed = expect_imported(failures, case, data, [source], id_=id_)
            for name in absent if installed else []:
                if os.path.lexists(os.path.join(installed, name)):
                    failures.append(f"{case}: {name} was installed")

        for i, (case, content, want) in enumerate(library_cases()):
            lib_data = os.path.join(tmp, f"library{i}")
            library = os.path.join(lib_data, "blueprints", "blueprints.json")
            if content is None:
                os.makedirs(library)
            else:
                os.makedirs(os.path.dirname(library))
                with open(library, "w") as f:
                    f.write(content)
            if want:
                expect_refused(failures, case, lib_data, [good], want)
            else:
                expect_imported(failures, case, lib_data, [good], id_="good")
        missing = os.path.join(tmp, "library-missing")
        expect_imported(failures, "a missing library file", missing, [good], id_="good")
        shutil.rmtree(os.path.join(tmp, "sources"))

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("blueprint import corpus: ok")


if __name__ == "__main__":
    main()
