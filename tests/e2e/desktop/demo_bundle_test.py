"""scripts/make-demo-bundle without a browser at hand: a bundle made from the
same inputs is taken from the kept bundles and no recording runs, and a
recording that fails fails the script with the recorder's words and leaves
no bundle, neither in the output folder nor among the kept ones.

Usage: demo_bundle_test.py PATH/TO/make-demo-bundle KEPT_BUNDLES RESOURCES"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def program(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def make(script, out, tandrel, appdrive, cache):
    env = dict(os.environ, TANDREL_DEMO_CACHE=cache, TANDREL_DEMO_BROWSER=shutil.which("true"))
    return subprocess.run([script, out, tandrel, appdrive], env=env, capture_output=True, text=True, timeout=120)


def main():
    script, kept, resources = sys.argv[1:4]
    shown = os.path.join(resources, "demo", "demo.json")
    if not os.path.exists(shown):
        print("skip: no bundled demo (build tandrel-app first)")
        return 77
    tmp = tempfile.mkdtemp(prefix="tandrel-demo-bundle-")
    try:
        marks = os.path.join(tmp, "ran")
        fails = program(os.path.join(tmp, "tandrel"),
                        'echo "$@" >>%s\necho "record: chromium ended before it listened (exit status 1)" >&2\n'
                        'exit 1\n' % marks)
        appdrive = program(os.path.join(tmp, "tandrel-appdrive"), "echo ran >>%s\nexit 1\n" % marks)

        # The inputs are the ones the build recorded: the kept bundle is taken.
        out = os.path.join(tmp, "out")
        ran = make(script, out, fails, appdrive, kept)
        check(ran.returncode == 0, "an unchanged demo is not recorded again (%d: %s)" % (ran.returncode, ran.stderr))
        check(not os.path.exists(marks), "neither the recorder nor the model ran")
        try:
            got, want = json.load(open(os.path.join(out, "demo", "demo.json"))), json.load(open(shown))
        except (OSError, ValueError) as e:
            got, want = str(e), None
        check(got == want, "the bundle has the built demo's id and version (%r, %r)" % (got, want))
        check(os.path.exists(os.path.join(out, "demo", "data", "project.db")) and
              os.path.isdir(os.path.join(out, "demo", "data", "source.git")), "the bundle holds the store and the repository")

        # No kept bundle: the recording runs, fails, and says why.
        empty = os.path.join(tmp, "kept")
        out = os.path.join(tmp, "out2")
        ran = make(script, out, fails, appdrive, empty)
        check(ran.returncode == 1, "a failed recording fails the script (%d)" % ran.returncode)
        check("the demo's recording failed" in ran.stderr and "chromium ended before it listened" in ran.stderr,
              "with the recorder's words: %r" % ran.stderr)
        check(not os.path.exists(os.path.join(out, "demo")), "no bundle is left in the output folder")
        left = [n for n in os.listdir(empty) if n != ".lock"] if os.path.isdir(empty) else []
        check(left == [], "no bundle, whole or half, is kept (%r)" % left)
        check(not os.path.exists(marks) or "ran" not in open(marks).read().split(),
              "the model writes nothing after a failed recording")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
