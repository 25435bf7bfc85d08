#!/usr/bin/env python3
"""Writes one tandrel.trace/1 run folder for model tests, with the standard
library only: a journey of STEPS passed steps captured at COMMIT.

  make_run.py OUT RUN COMMIT STEPS   writes OUT/RUN/trace.ndjson
"""
import json
import os
import sys


def main():
    out, run, commit, steps = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    folder = os.path.join(out, run)
    os.makedirs(folder, exist_ok=True)
    records = [
        {"type": "meta", "schema": "tandrel.trace/1", "run": run, "commit": commit,
         "facets": {"platform": "web"}, "clock": {"wallStart": "2026-01-02T03:04:05Z", "monoStart": 0}},
        {"type": "journey", "id": "checkout", "name": "Checkout"},
    ]
    for i in range(1, steps + 1):
        records.append({"type": "step", "id": "s%d" % i, "seq": i, "status": "passed"})
    records.append({"type": "end", "status": "passed"})
    with open(os.path.join(folder, "trace.ndjson"), "w") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")


if __name__ == "__main__":
    main()
