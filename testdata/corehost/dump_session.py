#!/usr/bin/env python3
"""Prints what tandrel-coredrive session shows of a capture job over a level-2
core whose stdout mixes plain, escaped, blank-padded, long, junk and bad lines,
and the session's log without its times.

usage: dump_session.py TANDREL_COREDRIVE WORK_DIR > dump.txt

Two builds of the session must print the same bytes.
"""
import json
import os
import re
import shutil
import subprocess
import sys

CORE = r'''
import json, sys, threading, time

def out(text):
    sys.stdout.buffer.write(text.encode())
    sys.stdout.buffer.flush()

def note(method, params, version="2.0"):
    return json.dumps({"jsonrpc": version, "method": method, "params": params}) + "\n"

def step(i, job="j1", label=None):
    s = {"type": "step", "id": "s%d" % i, "seq": i, "journey": "checkout", "status": "passed",
         "action": {"kind": "tap", "target": {"role": "button", "label": label or "x" * (i % 150)}}}
    if job is not None:
        s["jobId"] = job
    return s

def stream():
    time.sleep(0.1)
    lines = [note("capture/step", {"type": "meta", "schema": "tandrel.trace/1", "run": "r1", "jobId": "j1"})]
    for i in range(1, 4001):
        lines.append(note("capture/step", step(i)))
        if i % 7 == 0:
            lines.append(note("capture/step", step(i + 100000, label="caf\u00e9 \"quoted\" \\ tab\t")))
        if i % 11 == 0:
            lines.append("   " + note("capture/step", step(i + 200000)).rstrip("\n") + " \t\r\n")
        if i % 13 == 0:
            lines.append(note("capture/step", step(i + 300000, label="L" * (70000 + i))))
        if i % 17 == 0:
            lines.append("junk line %d, not json\n" % i)
        if i % 19 == 0:
            lines.append(note("capture/step", {"type": "step", "jobId": "j1", "id": i, "seq": "x"}))
        if i % 23 == 0:
            lines.append(note("capture/step", step(i + 400000, job=None)))
        if i % 29 == 0:
            lines.append(note("capture/step", step(i)))
        if i % 31 == 0:
            lines.append(note("job/progress", {"jobId": "j1", "message": "at %d" % i}))
        if i % 37 == 0:
            lines.append(note("job/log", {"jobId": "j1", "level": "info", "text": "log %d" % i}))
        if i % 41 == 0:
            lines.append(note("job/log", {"jobId": 41, "level": "info", "text": "numbered"}))
        if i % 43 == 0:
            lines.append(note("capture/step", step(i + 500000), version="1.0"))
        if i % 47 == 0:
            lines.append('{"json\\u0072pc":"2.0","method":"capture/step","params":%s}\n' % json.dumps(step(i + 600000)))
        if i % 53 == 0:
            lines.append(note("attribute/step", {"type": "attribution", "jobId": "j1", "step": "s1", "file": "a.c"}))
        if i % 59 == 0:
            lines.append(note("capture/step", step(i + 700000, job="other")))
        if i % 61 == 0:
            lines.append(note("capture/step", "not an object"))
        if i % 67 == 0:
            lines.append("\n")
    lines.append(note("capture/step", {"type": "end", "status": "passed", "jobId": "j1"}))
    lines.append(note("job/finished", {"jobId": "j1", "status": "passed"}))
    lines.append(note("job/finished", {"jobId": "j1", "status": "failed"}))
    text = "".join(lines)
    for at in range(0, len(text), 50000):
        out(text[at:at + 50000])

worker = None
for line in sys.stdin:
    try:
        msg = json.loads(line)
    except ValueError:
        continue
    method, mid = msg.get("method"), msg.get("id")
    if method == "initialize":
        out(json.dumps({"jsonrpc": "2.0", "id": mid, "result": {"protocol": 1,
            "core": {"id": "mixed", "version": "0.1.0"}, "capabilities": ["capture"]}}) + "\n")
    elif method == "capture":
        out(json.dumps({"jsonrpc": "2.0", "id": mid, "result": {"jobId": "j1"}}) + "\n")
        worker = threading.Thread(target=stream)
        worker.start()
    elif method == "shutdown":
        if worker:
            worker.join()
        out(json.dumps({"jsonrpc": "2.0", "id": mid, "result": None}) + "\n")
    elif method == "exit":
        break
'''

MANIFEST = '''id = "mixed"
schema = 1
version = "0.1.0"
app.compatible = ">=0.1 <2"
detect.any_files = ["build.gradle"]
permissions.network = "none"
level = 2
protocol = 1
[run]
command = ["python3", "{core}/core.py"]
'''


def main():
    drive, work = sys.argv[1], os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    for d in ("core", "proj", "cache", "data"):
        os.makedirs(os.path.join(work, d))
    with open(os.path.join(work, "core", "core.py"), "w") as f:
        f.write(CORE)
    with open(os.path.join(work, "core", "tandrel-core.toml"), "w") as f:
        f.write(MANIFEST)
    env = dict(os.environ, TANDREL_CACHE_DIR=os.path.join(work, "cache"),
               TANDREL_DATA_DIR=os.path.join(work, "data"))
    got = subprocess.run([drive, "session", "--core", os.path.join(work, "core"), "--project",
                          os.path.join(work, "proj"), "--", "grant", "capture", "--", "job", "capture",
                          '{"outDir":"%s"}' % os.path.join(work, "out"), "--", "status", "--", "shutdown"],
                         env=env, capture_output=True, text=True, timeout=120)
    text = got.stdout.replace(work, "WORK")
    # Times and process ids differ from run to run.
    text = re.sub(r'"(startedAt|nextRestart|at|since|uptime)":"[^"]*"', r'"\1":"T"', text)
    text = re.sub(r'"pid":\d+', '"pid":0', text)
    text = re.sub(r'"logBytes":\d+', '"logBytes":0', text)
    sys.stdout.write(text)
    print("rc", got.returncode)
    for root, _, files in sorted(os.walk(os.path.join(work, "cache"))):
        for name in sorted(files):
            if not name.endswith(".log"):
                continue
            print("== log", name)
            with open(os.path.join(root, name)) as f:
                for line in f:
                    line = re.sub(r"^\[Tandrel [^\]]*\]", "[Tandrel T]", line)
                    line = re.sub(r"pid \d+", "pid N", line).replace(work, "WORK")
                    sys.stdout.write(line)


main()
