#!/usr/bin/env python3
"""A coding agent for tests that does what its script says, including what a
well-behaved agent never does. Usage: scripted_agent.py SCRIPT.json

The script (all keys optional):
  log         file that gets one line per event: "recv <line>", "eof",
              "signal TERM", "child <pid>", "ready" (reading begins),
              "group <pgid> <run token>"
  term        "exit" (default) or "ignore": what SIGTERM does
  after_eof   "exit" (default) or "stay": what the end of the input does
  child       true: start a child that ignores SIGTERM and sleeps
  start       actions run before the first line is read
  on          method -> actions, run when that request or notification
              arrives (or a list of action lists, one per arrival, the last
              repeating); a method without an entry gets the default answer

Actions, each an object with one of these keys:
  reply R / error E      answer the current request
  send M [repeat N]      write message M (N times; with "numbered", ids 1000...)
  update U [repeat N]    a session/update notification carrying U (with
                         "numbered", the i-th one's content text is i)
  raw T [newline false]  write text T as it is
  stderr T               write T to standard error
  stderr_flood N         write N bytes to standard error
  exit N                 end with status N
  sleep MS
  permission P           send request session/request_permission (P holds
                         "id" and "params"), read on until its answer, then
                         report the answer as an agent_message_chunk update
  wait_cancel B          read on until session/cancel; then, unless B is
                         false, answer the current request "cancelled"
  stop_reading true      never read the input again
  close_stdout true      close standard output and keep running
  write P text T         write file P (relative to the session's cwd) with T
  edit P old O new N     replace the first O in file P (relative to the
                         session's cwd) by N
  mcp T arguments A      call tool T of the session's first MCP server (started
                         at the first call and kept), a string "$last.K" in A
                         standing for member K of the previous call's
                         structured result; logs "mcp T <result JSON>"
"""
import json
import os
import signal
import subprocess
import sys
import time

script = json.load(open(sys.argv[1])) if len(sys.argv) > 1 else {}
log_path = script.get("log")
out = sys.stdout.buffer
inp = sys.stdin.buffer
reading = True
calls = {}
cwd = os.getcwd()  # the folder session/new names, once it came
mcp_servers = []  # the servers session/new names
mcp = {"proc": None, "id": 0, "last": {}}

DEFAULT_INFO = {
    "protocolVersion": 1,
    "agentCapabilities": {
        "loadSession": False,
        "promptCapabilities": {"image": True, "audio": False, "embeddedContext": False},
        "mcpCapabilities": {"http": False, "sse": False},
    },
    "agentInfo": {"name": "scripted", "version": "1.0"},
    "authMethods": [],
}
DEFAULT_SESSION = {
    "sessionId": "s1",
    "modes": {"currentModeId": "ask", "availableModes": [{"id": "ask", "name": "Ask"}]},
    "configOptions": [],
}


def log(text):
    if log_path:
        with open(log_path, "a") as f:
            f.write(text + "\n")


def on_term(signum, frame):
    log("signal TERM")
    if script.get("term", "exit") != "ignore":
        os._exit(0)


signal.signal(signal.SIGTERM, on_term)


def write_line(text, newline=True):
    out.write(text.encode("utf-8", "surrogateescape") + (b"\n" if newline else b""))
    out.flush()


def send(msg):
    write_line(json.dumps(msg, separators=(",", ":")))


def read_message():
    """The next line as (raw text, decoded message or None); None at the end."""
    line = inp.readline()
    if not line:
        log("eof")
        return None
    raw = line.decode("utf-8", "replace").rstrip("\n")
    log("recv " + raw)
    try:
        return raw, json.loads(raw)
    except ValueError:
        return raw, None


class Turn:
    """The request being handled: its raw id text for the answer."""

    def __init__(self, raw_id):
        self.raw_id = raw_id

    def answer(self, member, value):
        if self.raw_id is None:
            return
        write_line('{"jsonrpc":"2.0","id":%s,"%s":%s}'
                   % (self.raw_id, member, json.dumps(value, separators=(",", ":"))))


def raw_id_of(raw, msg):
    # The id exactly as the client wrote it, so the answer echoes it.
    if not isinstance(msg, dict) or "id" not in msg:
        return None
    return json.dumps(msg["id"], separators=(",", ":"))


def run(actions, turn):
    global reading
    for a in actions:
        n = a.get("repeat", 1)
        if "reply" in a:
            turn.answer("result", a["reply"])
        elif "error" in a:
            turn.answer("error", a["error"])
        elif "send" in a:
            for i in range(n):
                # numbered: the i-th copy carries the id 1000 + i
                send(dict(a["send"], id=1000 + i) if a.get("numbered") else a["send"])
        elif "update" in a:
            for i in range(n):
                u = a["update"]
                if a.get("numbered"):  # the i-th copy's text is i
                    u = dict(u, content={"type": "text", "text": str(i)})
                send({"jsonrpc": "2.0", "method": "session/update",
                      "params": {"sessionId": a.get("session", "s1"), "update": u}})
        elif "raw" in a:
            write_line(a["raw"], a.get("newline", True))
        elif "stderr" in a:
            sys.stderr.write(a["stderr"])
            sys.stderr.flush()
        elif "stderr_flood" in a:
            left = a["stderr_flood"]
            chunk = b"e" * 65536
            while left > 0:
                k = min(left, len(chunk))
                sys.stderr.buffer.write(chunk[:k])
                left -= k
            sys.stderr.buffer.flush()
        elif "exit" in a:
            out.flush()
            os._exit(a["exit"])
        elif "sleep" in a:
            time.sleep(a["sleep"] / 1000.0)
        elif "permission" in a:
            p = a["permission"]
            send({"jsonrpc": "2.0", "id": p["id"], "method": "session/request_permission",
                  "params": p["params"]})
            answer = read_until(lambda m: "method" not in m and m.get("id") == p["id"])
            if answer is not None:
                text = "permission: " + json.dumps(answer.get("result"), separators=(",", ":"))
                send({"jsonrpc": "2.0", "method": "session/update",
                      "params": {"sessionId": "s1", "update": {
                          "sessionUpdate": "agent_message_chunk",
                          "content": {"type": "text", "text": text}}}})
        elif "wait_cancel" in a:
            got = read_until(lambda m: m.get("method") == "session/cancel")
            if got is not None and a["wait_cancel"] is not False:
                turn.answer("result", {"stopReason": "cancelled"})
        elif "stop_reading" in a:
            reading = False
        elif "close_stdout" in a:
            out.flush()
            os.close(1)
        elif "write" in a:
            path = os.path.join(cwd, a["write"])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(a["text"])
        elif "mcp" in a:
            mcp_call(a["mcp"], dict(a.get("arguments", {})))
        elif "edit" in a:
            path = os.path.join(cwd, a["edit"])
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text.replace(a["old"], a["new"], 1))


def mcp_send(msg):
    mcp["proc"].stdin.write((json.dumps(msg) + "\n").encode())
    mcp["proc"].stdin.flush()


def mcp_request(method, params):
    """The server's answer to one request; its own requests get empty results."""
    mcp["id"] += 1
    mcp_send({"jsonrpc": "2.0", "id": mcp["id"], "method": method, "params": params})
    while True:
        line = mcp["proc"].stdout.readline()
        if not line:
            return {"error": {"message": "the MCP server ended"}}
        msg = json.loads(line)
        if "method" in msg:
            if "id" in msg:
                mcp_send({"jsonrpc": "2.0", "id": msg["id"], "result": {}})
        elif msg.get("id") == mcp["id"]:
            return msg


def mcp_call(tool, args):
    if mcp["proc"] is None:
        server = mcp_servers[0]
        env = dict(os.environ)
        env.update({e["name"]: e["value"] for e in server.get("env", [])})
        mcp["proc"] = subprocess.Popen([server["command"]] + server.get("args", []), cwd=cwd, env=env,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        mcp_request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                   "clientInfo": {"name": "scripted", "version": "1.0"}})
        mcp_send({"jsonrpc": "2.0", "method": "notifications/initialized"})
    for k, v in args.items():
        if isinstance(v, str) and v.startswith("$last."):
            args[k] = mcp["last"].get(v[len("$last."):])
    answer = mcp_request("tools/call", {"name": tool, "arguments": args})
    result = answer.get("result")
    if result is None:  # a protocol error, logged as a failed call
        message = answer.get("error", {}).get("message", "")
        result = {"isError": True, "content": [{"type": "text", "text": message}]}
    mcp["last"] = result.get("structuredContent") or {}
    log("mcp %s %s" % (tool, json.dumps(result, separators=(",", ":"))))


def read_until(done):
    """Handles messages until one matches; returns it (None at the end)."""
    while reading:
        got = read_message()
        if got is None:
            return None
        raw, msg = got
        if isinstance(msg, dict) and done(msg):
            return msg
        handle(raw, msg)
    return None


def handle(raw, msg):
    global cwd
    if not isinstance(msg, dict):
        return
    method = msg.get("method")
    if method is None:
        return
    if method == "session/new" and isinstance(msg.get("params"), dict):
        cwd = msg["params"].get("cwd") or cwd
        mcp_servers[:] = msg["params"].get("mcpServers") or []
    turn = Turn(raw_id_of(raw, msg))
    actions = script.get("on", {}).get(method)
    if actions and isinstance(actions[0], list):
        # One list per arrival of the method; the last one repeats.
        seen = calls[method] = calls.get(method, -1) + 1
        actions = actions[min(seen, len(actions) - 1)]
    if actions is not None:
        run(actions, turn)
    elif method == "initialize":
        turn.answer("result", DEFAULT_INFO)
    elif method == "session/new":
        turn.answer("result", DEFAULT_SESSION)
    elif method == "session/prompt":
        turn.answer("result", {"stopReason": "end_turn"})
    elif method == "session/set_config_option":
        turn.answer("result", {"configOptions": []})
    else:
        turn.answer("result", {})


def main():
    log("group %d %s" % (os.getpgid(0), os.environ.get("TANDREL_GROUP_RUN", "")))
    if script.get("child"):
        child = subprocess.Popen(
            [sys.executable, "-c",
             "import signal,time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
             "while True: time.sleep(1)"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        log("child %d" % child.pid)
    run(script.get("start", []), Turn(None))
    log("ready")
    read_until(lambda m: False)
    if script.get("after_eof", "exit") == "stay" or not reading:
        while True:
            time.sleep(1)


main()
