#!/usr/bin/env python3
"""The dark-files test's repository and its oracle.

  dark_repo.py make                 writes a few hundred files into the current folder
  dark_repo.py oracle PREFIX TESTS COVERED...
      over `git ls-tree -r HEAD`: prints "total covered dark" and the dark
      paths, sorted, for a prefix ("" for all), TESTS 1 to keep test files,
      and the repository-relative files code ran in.
"""
import os
import subprocess
import sys

SOURCE = {".kt", ".kts", ".java", ".swift", ".go", ".rb", ".ts", ".tsx", ".js", ".jsx", ".py",
          ".rs", ".c", ".cc", ".cpp", ".h", ".m", ".mm", ".cs", ".dart", ".vue", ".svelte"}
SKIPPED = {".git", "dist", ".next", "build", "vendor", ".gradle", ".tandrel", "testdata",
           "node_modules"}
TEST_DIRS = {"spec", "test", "tests", "iosTest", "jvmTest", "__mocks__", "__tests__",
             "commonTest", "androidTest", "desktopTest"}
TEST_ENDINGS = ("_test.go", "Test.kt", "Tests.kt", "Spec.kt", "_spec.rb", ".test.ts",
                ".test.tsx", ".spec.ts", ".spec.tsx", ".test.js", ".test.jsx", ".spec.js",
                ".spec.jsx", "Test.java", "Tests.java", "Tests.swift", "Test.swift")

DIRS = ["src", "src/app", "lib/ui", "src/test", "pkg/__tests__", "web/spec", "node_modules/left",
        "vendor/gems", "app/build/gen", "dist", ".next/cache", "testdata", "android/.gradle",
        ".tandrel", "src/jvmTest/k", "srcs/testing", "deep/a/b/c"]
ENDINGS = sorted(SOURCE) + [".md", ".json", ".TS", ".Kt", ".Svelte", "", ".ts.bak"]
NAMES = ["", "Test", "_test", ".spec", ".test", "Tests", "Spec", "_spec", "test"]


def make():
    for i in range(700):
        folder = DIRS[i % len(DIRS)]
        name = "f%d%s%s" % (i, NAMES[(i * 5) % len(NAMES)], ENDINGS[(i * 7) % len(ENDINGS)])
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write("x\n")


def oracle(prefix, tests, covered):
    out = subprocess.run(["git", "ls-tree", "-r", "-z", "HEAD"], check=True,
                         capture_output=True).stdout.decode()
    files = []
    for entry in out.split("\0"):
        if not entry:
            continue
        meta, path = entry.split("\t", 1)
        if meta.split()[1] != "blob":
            continue
        segments = path.split("/")
        name = segments[-1]
        if any(s in SKIPPED for s in segments):
            continue
        if "." not in name or name[name.rfind("."):].lower() not in SOURCE:
            continue
        if not tests and (any(s in TEST_DIRS for s in segments) or name.endswith(TEST_ENDINGS)):
            continue
        if prefix and not path.startswith(prefix + "/"):
            continue
        files.append(path)
    files.sort()
    dark = [f for f in files if f not in covered]
    print(len(files), len(files) - len(dark), len(dark))
    for f in dark:
        print(f)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make()
    else:
        oracle(sys.argv[2], sys.argv[3] == "1", set(sys.argv[4:]))
