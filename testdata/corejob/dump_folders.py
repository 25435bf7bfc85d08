#!/usr/bin/env python3
"""Prints every event of tandrel-coredrive follow over a fixed set of folders.

usage: dump_folders.py TANDREL_COREDRIVE WORK_DIR > dump.txt

The traces lie under the run folder that the when file names, so the job reads
them only in its final scan, after the whole stream went in: the events come in
one order, and two builds of the job must print the same bytes.
"""
import json
import os
import random
import subprocess
import sys


def meta(run):
    return json.dumps({"type": "meta", "schema": "tandrel.trace/1", "run": run})


def records(rng, n, start=0):
    out = []
    for i in range(start, start + n):
        label = "x" * rng.randint(0, 200)
        out.append(json.dumps({"type": "step", "id": "s%d" % i, "seq": i, "journey": "checkout",
                               "status": "passed",
                               "action": {"kind": "tap", "target": {"role": "button", "label": label}}}))
        if i % 3 == 0:
            out.append(json.dumps({"type": "attribution", "step": "s%d" % i, "file": "a/b%d.c" % (i % 7),
                                   "symbol": "f%d" % i, "lines": "%dF,%dP" % (i, i + 1),
                                   "source": "cov", "tier": "measured"}))
        if i % 50 == 0:
            out.append(json.dumps({"type": "journey", "id": "j%d" % i, "name": "J %d" % i}))
        if i % 97 == 0:
            out.append('{"type":"mystery","x":1}')
        if i % 113 == 0:
            out.append("   ")
        if i % 1000 == 7:
            out.append('{"type":"step","id": bad')
    return out


def write(path, lines, tail=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines) + tail)


def make(root, case, n):
    rng = random.Random(7)
    a = [meta("r1")] + records(rng, n) + ['{"type":"end","status":"failed"}']
    b = [meta("r2")] + records(rng, 500, 100000) + ['{"type":"end","status":"cancelled"}',
                                                      '{"type":"end","status":"passed"}']
    write(root + "/out/run/a/trace.ndjson", a)
    write(root + "/out/run/b/trace.ndjson", b, tail='{"type":"step","id":"half"')
    stream = []
    if case == "stream":
        stream = [meta("r1")] + a[1::2] + ['{"type":"end","status":"passed"}', "not json"]
    elif case == "nometa":
        stream = a[1::3] + ['{"type":"end","status":"passed"}']
    write(root + "/stream", stream)
    write(root + "/when", ["run"])


def main():
    drive, work = sys.argv[1], sys.argv[2]
    for case, n in [("none", 3000), ("stream", 3000), ("nometa", 3000), ("stream", 200000),
                    ("none", 300000), ("nometa", 100000)]:
        root = os.path.join(work, "%s-%d" % (case, n))
        if not os.path.isdir(root):
            make(root, case, n)
        args = [drive, "follow", root + "/out"]
        if case != "none":
            args += ["--stream", root + "/stream"]
        args += ["--finish", "passed", "--when", root + "/when"]
        sys.stdout.write("== %s %d\n" % (case, n))
        sys.stdout.flush()
        rc = subprocess.call(args, stderr=subprocess.STDOUT)
        sys.stdout.write("rc=%d\n" % rc)
        sys.stdout.flush()


main()
