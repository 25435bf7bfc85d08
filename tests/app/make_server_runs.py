#!/usr/bin/env python3
"""Writes one tandrel.trace/1 run folder of a server project, with the
standard library only: a journey driven elsewhere (platform "server") whose
steps carry "rails-window" evidence, and a step that only asserted events.

  make_server_runs.py OUT RUN COMMIT   writes OUT/RUN/trace.ndjson and OUT/RUN/windows/
"""
import json
import os
import sys


def main():
    out, run, commit = sys.argv[1:4]
    folder = os.path.join(out, run)
    os.makedirs(os.path.join(folder, "windows"), exist_ok=True)
    gql = {"method": "POST", "path": "/graphql", "controller": "GraphqlController", "action": "execute",
           "status": 200}
    windows = {
        # One endpoint through two requests: one reach, both ids.
        "s1.json": {"requests": [dict(gql, request_id="r1", gql=[{"op": "Feed"}]),
                                 dict(gql, request_id="r2", gql=[{"op": "Feed"}])]},
        # Evidence with no request in it: reaches nothing, asserted events or not.
        "s2.json": {"requests": []},
    }
    for name, doc in windows.items():
        with open(os.path.join(folder, "windows", name), "w") as f:
            json.dump(doc, f)

    def window(name):
        return {"kind": "rails-window", "path": "windows/" + name, "format": "json"}

    login = ["server: saw POST SessionsController#create 302 X-Request-Id r-9"]
    steps = [("s1", [window("s1.json")], []), ("s2", [window("s2.json")], login), ("s3", [], login)]
    records = [
        {"type": "meta", "schema": "tandrel.trace/1", "run": run, "commit": commit,
         "facets": {"platform": "server"}, "clock": {"wallStart": "2026-01-02T03:04:05.25Z", "monoStart": 0}},
        {"type": "journey", "id": "checkout", "name": "Checkout"},
    ]
    for i, (sid, arts, events) in enumerate(steps, 1):
        action = {"kind": "tap"}
        if events:
            action["assertedEvents"] = events
        records.append({"type": "step", "id": sid, "seq": i, "journey": "checkout", "status": "passed",
                        "action": action, "artifacts": arts})
    records.append({"type": "end", "status": "passed"})
    with open(os.path.join(folder, "trace.ndjson"), "w") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")


if __name__ == "__main__":
    main()
