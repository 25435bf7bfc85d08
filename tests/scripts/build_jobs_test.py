#!/usr/bin/env python3
"""scripts/build-jobs over a machine of 23.5 GiB whose memory available and
cores each case sets (TANDREL_MEMINFO, and OMP_NUM_THREADS, which nproc
takes): the jobs it gives each kind, and its line saying why in GiB, the
unit its figures are written in.

Usage: build_jobs_test.py SCRIPTS_DIR
"""
import os
import subprocess
import sys
import tempfile

TOTAL_MIB = 24064  # 23.5 GiB


def main():
    script = os.path.join(os.path.abspath(sys.argv[1]), "build-jobs")
    cases = [
        # name, kind, GiB available, cores, environment, jobs, words its line holds[, more arguments]
        ("the sanitized tree by memory", "sanitize", 18.0, 15, {}, 6,
         ["6 compile jobs for the sanitized tree: 18.0 GiB available of 23.5 GiB",
          "less 2.5 GiB for the link pool's 1 link(s)", "at 2.4 GiB a compile, room for 6; 15 cores"]),
        ("the normal tree by memory", "normal", 17.9, 15, {}, 8,
         ["less 3.0 GiB for the link pool's 3 link(s)", "at 1.7 GiB a compile, room for 8"]),
        ("the normal tree by its cores", "normal", 22.0, 8, {}, 8, ["room for 11; 8 cores"]),
        ("fuzz runs by memory", "fuzz-runs", 3.0, 15, {}, 5,
         ["5 fuzz runs at once: 3.0 GiB available", "at 0.6 GiB a run, room for 5"]),
        ("fuzz runs by the cores", "fuzz-runs", 22.0, 8, {}, 8, ["room for 36; 8 cores"]),
        ("fuzz runs as FUZZ_JOBS says", "fuzz-runs", 3.0, 15, {"FUZZ_JOBS": "9"}, 9,
         ["9 fuzz runs at once (FUZZ_JOBS)"]),
        ("window tests that wait beside a test a core", "sanitize-tests", 22.0, 8, {}, 12,
         ["room for 22; 8 cores and 4 waiting beside them"], ["--waiting", "4"]),
        ("waiting tests held by the memory", "sanitize-tests", 10.0, 8, {}, 10,
         ["room for 10; 8 cores and 4 waiting beside them"], ["--waiting", "4"]),
        ("a sanitized test with less than its figure free", "sanitize-tests", 0.5, 15, {}, 1,
         ["at 1.0 GiB a test, room for 1"]),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, kind, avail_gib, cores, extra, want, words, *more in cases:
            meminfo = os.path.join(tmp, "meminfo")
            with open(meminfo, "w") as f:
                f.write("MemTotal:       %d kB\nMemFree:          204800 kB\nMemAvailable:   %d kB\n"
                        % (TOTAL_MIB * 1024, int(avail_gib * 1024 * 1024)))
            env = {k: v for k, v in os.environ.items()
                   if k not in ("CMAKE_BUILD_PARALLEL_LEVEL", "CTEST_PARALLEL_LEVEL", "FUZZ_JOBS")}
            env.update(TANDREL_MEMINFO=meminfo, OMP_NUM_THREADS=str(cores), **extra)
            got = subprocess.run([script, kind] + (more[0] if more else []), env=env, capture_output=True, text=True, timeout=30)
            line = got.stderr.strip()
            if got.returncode != 0 or got.stdout.strip() != str(want):
                failures.append("%s: %r jobs (exit %d), want %d: %s" % (name, got.stdout.strip(), got.returncode,
                                                                        want, line))
            failures += ["%s: the line lacks %r: %s" % (name, w, line) for w in words if w not in line]
        bad = subprocess.run([script, "fuzzing"], capture_output=True, text=True, timeout=30)
        if bad.returncode != 2 or "fuzz-runs" not in bad.stderr:
            failures.append("an unknown kind: exit %d, %r" % (bad.returncode, bad.stderr))
        bad = subprocess.run([script, "tests", "--waiting", "some"], capture_output=True, text=True, timeout=30)
        if bad.returncode != 2 or "--waiting wants a number" not in bad.stderr:
            failures.append("--waiting without a number: exit %d, %r" % (bad.returncode, bad.stderr))
    for f in failures:
        print("FAIL " + f)
    print("%d cases, %d failures" % (len(cases) + 2, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
