#!/usr/bin/env python3
"""tandrel-agentdrive acp against the scripted agent: a table of misbehaving
agents, each checked by the drive's JSON lines, the agent's own log and a
scan of /proc for anything left of the agent's process group.

Usage: agentdrive_test.py TANDREL_AGENTDRIVE SCRIPTED_AGENT
"""
import json
import os
import subprocess
import sys
import tempfile

DRIVE, AGENT = sys.argv[1], sys.argv[2]
GRACE = "stdin=300ms,term=300ms,cancel=200ms"

INIT = {"step": "initialize"}
NEW = {"step": "new-session", "cwd": "/repo"}
TEXT = {"type": "text", "text": "go"}

CASES = [
    {
        "name": "protocol version 2",
        "agent": {"after_eof": "stay", "on": {"initialize": [{"reply": {"protocolVersion": 2}}]}},
        "steps": [INIT],
        "steps_out": {"initialize": "the agent speaks ACP version 2 and this app speaks 1"},
    },
    {
        "name": "four stderr lines and exit status 3",
        "agent": {"on": {"initialize": [{"stderr": "one\ntwo\nthree\nfour\n"}, {"exit": 3}]}},
        "steps": [INIT],
        "end": {"exit": "exit status 3",
                "err": "the agent closed its output (exit status 3): one | two | three | four"},
    },
    {
        "name": "a cancel never answered",
        "agent": {"on": {"session/prompt": [{"wait_cancel": False}, {"sleep": 300},
                                            {"raw": '{"jsonrpc":"2.0","id":3,"result":{"stopReason":"cancelled"}}'}]}},
        "steps": [INIT, NEW, {"step": "prompt", "blocks": [TEXT], "cancel-after-ms": 200},
                  {"step": "set-mode", "mode": "code"}],
        "steps_out": {"prompt": "prompt: the agent did not answer session/cancel within 200ms",
                      "set-mode": None},
        "end": {"noise": 1},
    },
    {
        "name": "an image for an agent without images",
        "agent": {"on": {"initialize": [{"reply": {"protocolVersion": 1}}]}},
        "steps": [INIT, NEW, {"step": "prompt",
                              "blocks": [{"type": "image", "mimeType": "image/png", "data": "iVBORw0KGgo="}]}],
        "steps_out": {"prompt": "prompt: the agent did not say it takes images"},
    },
    {
        "name": "ignores its input's end and TERM, with a child that ignores TERM",
        "agent": {"after_eof": "stay", "term": "ignore", "child": True},
        "steps": [INIT, {"step": "close"}],
        "log": ["eof", "signal TERM"],
        "end": {"exit": "exit status 1223"},
    },
    {
        "name": "leaves when its input closes",
        "agent": {},
        "steps": [INIT, {"step": "close"}],
        "log": ["eof"],
        "not_log": ["signal TERM"],
        "end": {"exit": "exit status 0"},
    },
]


def survivors(pgid, token):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
            fields = stat[stat.rindex(")") + 2:].split()
            if fields[0] in ("Z", "X", "x"):
                continue
            member = fields[2] == str(pgid)
            if not member and token:
                with open("/proc/%s/environ" % name, "rb") as f:
                    member = ("TANDREL_GROUP_RUN=" + token).encode() in f.read().split(b"\0")
        except (OSError, ValueError):
            continue
        if member:
            found.append(int(name))
    return found


def run(case, tmp):
    log = os.path.join(tmp, "agent.log")
    agent_script = os.path.join(tmp, "agent.json")
    drive_script = os.path.join(tmp, "drive.json")
    json.dump(dict(case["agent"], log=log), open(agent_script, "w"))
    json.dump({"steps": case["steps"]}, open(drive_script, "w"))
    out = subprocess.run([DRIVE, "acp", "--grace", GRACE, drive_script, "--",
                          sys.executable, AGENT, agent_script],
                         capture_output=True, text=True, timeout=60)
    problems = []
    if out.returncode != 0:
        problems.append("exit code %d: %s" % (out.returncode, out.stderr))
    events = [json.loads(line) for line in out.stdout.splitlines()]
    steps = {e["step"]: e.get("error") for e in events if e["event"] == "step"}
    for step, want in case.get("steps_out", {}).items():
        if steps.get(step, "missing") != want:
            problems.append("step %s: got %r, want %r" % (step, steps.get(step, "missing"), want))
    end = events[-1] if events and events[-1]["event"] == "end" else {}
    for key, want in case.get("end", {}).items():
        if end.get(key) != want:
            problems.append("end %s: got %r, want %r" % (key, end.get(key), want))
    lines = open(log).read().splitlines() if os.path.exists(log) else []
    for want in case.get("log", []):
        if want not in lines:
            problems.append("the agent did not log %r" % want)
    for unwanted in case.get("not_log", []):
        if unwanted in lines:
            problems.append("the agent logged %r" % unwanted)
    group = [l.split(" ", 2) for l in lines if l.startswith("group ")]
    if not group:
        problems.append("the agent logged no group")
    else:
        left = survivors(int(group[0][1]), group[0][2] if len(group[0]) > 2 else "")
        if left:
            problems.append("processes of the group left: %s" % left)
    return problems


def main():
    failed = 0
    for case in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            problems = run(case, tmp)
        status = "ok" if not problems else "FAIL"
        print("%s: %s" % (status, case["name"]))
        for p in problems:
            print("  " + p)
        failed += bool(problems)
    sys.exit(1 if failed else 0)


main()
