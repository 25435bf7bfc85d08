#!/usr/bin/env python3
"""An independent trace producer for the follower tests.

Usage: slow_writer.py OUT CHUNKS [die]
CHUNKS is a JSON list of texts. For each, the script waits for a line on
stdin, appends the text to OUT (flushed, so a reader sees it at once) and
answers "ok". With "die" it ends abruptly after the last chunk, as a crashed
writer would, without closing anything.
"""
import json
import os
import sys

out_path, chunks_path = sys.argv[1], sys.argv[2]
die = len(sys.argv) > 3 and sys.argv[3] == "die"
with open(chunks_path, encoding="utf-8") as f:
    chunks = json.load(f)

out = open(out_path, "ab", buffering=0)
for chunk in chunks:
    if not sys.stdin.readline():
        break
    out.write(chunk.encode("utf-8"))
    sys.stdout.write("ok\n")
    sys.stdout.flush()
if die:
    os._exit(3)
out.close()
