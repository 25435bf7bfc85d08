#!/usr/bin/env python3
"""scripts/check-alone with --passed, as CI runs it, on a scratch repository of
two files batched together: b.cpp uses a type only a.cpp's header declares,
so it compiles inside the batch and not on its own. Whatever the last commit
changed, the check compiles what changed since the last commit that passed
it, and with none recorded, every source.

Usage: check_alone_test.py SCRIPTS_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def run(*args, cwd):
    return subprocess.run(list(args), cwd=cwd, capture_output=True, text=True)


def main():
    scripts = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        repo = os.path.join(tmp, "repo")
        os.makedirs(os.path.join(repo, "scripts"))
        os.makedirs(os.path.join(repo, "src"))
        os.makedirs(os.path.join(repo, "build", "Unity"))
        shutil.copy(os.path.join(scripts, "check-alone"), os.path.join(repo, "scripts", "check-alone"))
        with open(os.path.join(repo, ".gitignore"), "w") as f:
            f.write("/build/\n")
        with open(os.path.join(repo, "build", "Unity", "unity_0_cxx.cxx"), "w") as f:
            f.write(f'#include "{repo}/src/a.cpp"\n#include "{repo}/src/b.cpp"\n')
        with open(os.path.join(repo, "build", "compile_commands.json"), "w") as f:
            json.dump([{"directory": os.path.join(repo, "build"),
                        "command": f"c++ -std=c++17 -I{repo}/src -o a.o -c Unity/unity_0_cxx.cxx",
                        "file": "Unity/unity_0_cxx.cxx"}], f)
        passed = os.path.join(tmp, "state", "passed")

        def write(name, text):
            with open(os.path.join(repo, name), "w") as f:
                f.write(text)

        def commit(message):
            run("git", "add", "-A", cwd=repo)
            run("git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", message, cwd=repo)
            return run("git", "rev-parse", "HEAD", cwd=repo).stdout.strip()

        def check(what, want_rc, want_lines):
            done = run(sys.executable, "scripts/check-alone", "build", "--passed", passed, "-j", "2", cwd=repo)
            out = done.stdout
            if done.returncode != want_rc or any(w not in out for w in want_lines):
                failures.append(f"{what}: exit {done.returncode} (want {want_rc}), wanted {want_lines} in:\n"
                                f"{out}{done.stderr}")

        def recorded():
            if not os.path.exists(passed):
                return []
            with open(passed) as f:
                return f.read().split()

        run("git", "init", "-q", "-b", "main", cwd=repo)
        write("src/a.h", "#pragma once\nstruct A { int n = 1; };\n")
        write("src/a.cpp", '#include "a.h"\nint useA() { return A{}.n; }\n')
        write("src/b.cpp", "int useB() { return 2; }\n")
        first = commit("a and b")
        check("nothing recorded yet", 0, ["every source", "2 of 2 sources compile on their own"])
        if recorded() != [first]:
            failures.append(f"a commit that passed is recorded: {recorded()}")

        write("src/b.cpp", "int useB() { return A{}.n + 1; }\n")
        commit("b leans on the batch")
        write("README.md", "words\n")
        commit("docs only, on top")
        check("a docs-only commit on top of the fault", 1,
              [f"since {first[:12]}", "src/b.cpp does not compile on its own", "0 of 1 sources"])
        if recorded() != [first]:
            failures.append(f"a failed check records nothing: {recorded()}")

        write("src/b.cpp", '#include "a.h"\nint useB() { return A{}.n + 1; }\n')
        check("an uncommitted mend", 0, ["1 of 1 sources compile on their own"])
        if recorded() != [first]:
            failures.append(f"a pass over uncommitted changes records nothing: {recorded()}")
        mended = commit("b includes its header")
        check("the mend committed", 0, ["1 of 1 sources compile on their own"])
        if recorded() != [first, mended]:
            failures.append(f"the mended commit is recorded: {recorded()}")
        write("README.md", "more words\n")
        commit("docs only")
        check("a docs-only commit on top of one that passed", 0,
              [f"since {mended[:12]}", "no changed source of this build to compile"])

    for f in failures:
        print("FAIL:", f)
    print("check-alone:", "FAILED" if failures else "every case holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
