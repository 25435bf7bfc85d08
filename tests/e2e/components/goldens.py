#!/usr/bin/env python3
"""The component commands on the fixture app's project, against golden files.

The project is made afresh from Chromium's renderings of testdata/components/app
(make_project.sh). `components --finds`, `component NAME` and `scale`, as text
and as --json, must equal testdata/components/golden/ and be the same on a
second run; a word on a find moves it last; `op` names the tapped button as
its operation's trigger.

  goldens.py TANDREL            checks
  goldens.py TANDREL --update   rewrites the golden files from this run
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
APP = os.path.join(ROOT, "testdata", "components", "app")
GOLDEN = os.path.join(ROOT, "testdata", "components", "golden")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}", file=sys.stderr)


class Project:
    def __init__(self, program, folder):
        self.program, self.folder = program, folder
        self.env = {**os.environ, "TANDREL_DATA_DIR": os.path.join(folder, "data")}
        self.repo = os.path.join(folder, "repo")
        # Screenshots are the store's blobs: their paths name the data folder
        # and the PNG encoder's bytes, neither of which the goldens hold.
        self.blob = re.compile(re.escape(os.path.join(folder, "data")) +
                               r"/projects/[0-9a-f]+/blobs/sha256/[0-9a-f]{2}/[0-9a-f]{62}")

    def run(self, *args, status=0):
        r = subprocess.run([self.program, *args, "--project", self.repo], env=self.env, capture_output=True, text=True)
        check(r.returncode == status, f"{' '.join(args)}: status {r.returncode}, stderr {r.stderr!r}")
        return r.stdout

    def shown(self, text):
        """The output with every screenshot path, each of which must exist, written as <screenshot>."""
        for path in self.blob.findall(text):
            check(os.path.isfile(path), f"screenshot {path} is a file")
        return self.blob.sub("<screenshot>", text)


def main():
    program, update = sys.argv[1], "--update" in sys.argv[2:]
    folder = tempfile.mkdtemp(prefix="tandrel-components-")
    try:
        subprocess.run([os.path.join(APP, "make_project.sh"), program, folder], check=True)
        p = Project(program, folder)
        check(p.run("components", "--read", "--limit", "0").startswith("read: 2 pictures\n"), "--read reads both")

        outputs = {}
        commands = {
            "components-finds": ["components", "--finds"],
            "component-SaveButton": ["component", "SaveButton"],
            "scale": ["scale"],
        }
        for name, args in commands.items():
            for suffix, extra in ((".txt", []), (".json", ["--json"])):
                first = p.shown(p.run(*args, *extra))
                check(p.shown(p.run(*args, *extra)) == first, f"{name}{suffix} is the same on a second run")
                if suffix == ".json":
                    json.loads(first)
                outputs[name + suffix] = first

        # A word on the first find moves it last in the text; JSON keeps the
        # index's order and gives the word.
        finds = json.loads(p.run("components", "--finds", "--json"))["finds"]
        check(len(finds) >= 2, "the fixture shows more than one find")
        first_key = finds[0]["key"]
        check(p.run("components", "--intend", first_key, "--reason", "two looks on purpose") == "", "--intend is quiet")
        text = p.run("components", "--finds")
        listed = re.findall(r"^                  key (.*)$", text, re.M)
        check(listed == [f["key"] for f in finds[1:]] + [first_key], f"the meant find comes last: {listed}")
        check(f"\n  meant: two looks on purpose\n  alike           SaveButton, DoneButton looks=1\n"
              f"                  key {first_key}\n" in text, "the meant find is listed last with its word")
        meant = json.loads(p.run("components", "--finds", "--json"))["finds"]
        check([f.get("intended", "") for f in meant] == ["two looks on purpose"] + [""] * (len(finds) - 1),
              "JSON gives the word on the meant find")
        outputs["components-finds-intended.txt"] = p.shown(text)

        # The save tap's operation is triggered by the button the tap landed on.
        op = json.loads(p.run("op", "Tap(save)", "--json"))
        triggers = [(t["Component"], t["Kind"], t["File"], t["Line"], t["Slot"]) for t in op["triggers"]]
        check(triggers == [("SaveButton", "button", "src/Profile.ts", 11, "save")], f"Tap(save) triggers: {triggers}")
        check("\ntriggers:\n     1x  SaveButton (button) at src/Profile.ts:11  slot=save\n" in p.run("op", "Tap(save)"),
              "op prints the trigger with its file, line and slot")

        if update:
            os.makedirs(GOLDEN, exist_ok=True)
            for name, text in outputs.items():
                with open(os.path.join(GOLDEN, name), "w") as f:
                    f.write(text)
        else:
            for name, text in outputs.items():
                with open(os.path.join(GOLDEN, name)) as f:
                    want = f.read()
                check(text == want, f"{name} equals its golden file; got:\n{text}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
