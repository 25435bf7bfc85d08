#!/usr/bin/env python3
"""scripts/run-folder under two real ctest runs of one tree started together:
a fixture's set-up writes its run's word into its folder, waits until the
other run's set-up has written too, and its part reads the word back, so
runs sharing a folder fail; the clean-up leaves no run's folder behind, and
removes the folders of runs that ended but nothing else.

Usage: run_folder_test.py SCRIPTS_DIR
"""
import os
import subprocess
import sys
import tempfile

TESTS = """\
add_test(setup sh -c "d=$({script} BASE) && rm -rf $d && mkdir -p $d && echo $WORD >$d/word && touch SETS/$WORD \
&& i=0 && while [ $(ls SETS | wc -l) -lt 2 ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done")
set_tests_properties(setup PROPERTIES FIXTURES_SETUP shared)
add_test(part sh -c "d=$({script} BASE) && test $(cat $d/word) = $WORD")
set_tests_properties(part PROPERTIES FIXTURES_REQUIRED shared)
add_test(clean {script} --clean BASE)
set_tests_properties(clean PROPERTIES FIXTURES_CLEANUP shared)
"""


def main():
    script = os.path.join(os.path.abspath(sys.argv[1]), "run-folder")
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        tree, base, sets = (os.path.join(tmp, n) for n in ("tree", "base", "sets"))
        os.makedirs(tree)
        os.makedirs(sets)
        with open(os.path.join(tree, "CTestTestfile.cmake"), "w") as f:
            f.write(TESTS.format(script=script).replace("BASE", base).replace("SETS", sets))
        runs = [subprocess.Popen(["ctest", "--test-dir", tree, "--output-on-failure"], env=dict(os.environ, WORD=w),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) for w in ("one", "two")]
        for word, run in zip(("one", "two"), runs):
            out = run.communicate(timeout=120)[0]
            check(run.returncode == 0, "the run %s passes beside the other%s" % (
                word, "" if run.returncode == 0 else ":\n" + out))
        check(sorted(os.listdir(sets)) == ["one", "two"], "both set-ups ran at once")
        check(os.path.isdir(base) and os.listdir(base) == [], "their clean-ups left no run's folder: %r" % (
            os.listdir(base) if os.path.isdir(base) else None))

        # pid 1 is no ctest: that run has ended.
        for name in ("ctest-1-0", "kept"):
            os.makedirs(os.path.join(base, name))
        subprocess.run([script, "--clean", base], check=True)
        check(sorted(os.listdir(base)) == ["kept"], "a clean-up removes an ended run's folder and nothing else: %r"
              % sorted(os.listdir(base)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
