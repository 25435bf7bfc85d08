#!/usr/bin/env python3
"""Writes one tandrel.trace/1 client run folder whose steps carry join files
("server-join" artifacts) naming server repositories, with the standard
library only.

  make_join_runs.py OUT RUN COMMIT API WEB   writes OUT/RUN/trace.ndjson, OUT/RUN/joins/ and OUT/RUN/shots/
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_map_runs import png  # noqa: E402


def request(rid, controller, action, status, ops=None, ms=0, written=None, method="POST", path="/graphql"):
    r = {"requestId": rid, "method": method, "path": path, "controller": controller, "action": action,
         "status": status}
    if ops:
        r["operations"] = ops
    if ms:
        r["ms"] = ms
    if written:
        r["written"] = written
    return r


def main():
    out, run, commit, api, web = sys.argv[1:6]
    folder = os.path.join(out, run)
    os.makedirs(os.path.join(folder, "joins"), exist_ok=True)

    def join(repo, served, reqs, **counts):
        take = {"method": "window", "sent": len(reqs), "served": served, "requests": reqs}
        take.update(counts)
        return {"schema": "tandrel.join/1", "core": {"commit": "c0ffee", "repo": repo}, "header": "X-Request-Id",
                "join": take}

    files = {
        # Two GraphQL operations in one request, and a second request to one of them.
        "s1.json": join(api, 2, [request("r1", "GraphqlController", "execute", 200, ["Feed", "Me"], 12.5),
                                 request("r2", "GraphqlController", "execute", 500, ["Feed"], 3, ["posts"])],
                        sentWithId=2, joinedById=2),
        # A second join file for s1: the first stored one wins.
        "s1-again.json": join(web, 1, [request("x", "Other", "index", 200)]),
        "s2.json": {"schema": "tandrel.join/2", "core": {"repo": api}},
        # Answers counted but none listed: the asserted events stand in.
        "s3.json": {"SCHEMA": "ostmere.join/1", "Core": {"Repo": web}, "Join": {"Served": 3}},
        "s4.json": join(api, 1, [request("", "SessionsController", "create", 302, method="POST", path="/login")],
                        windowOnly=1),
        "s5.json": "not json",
    }
    for name, doc in files.items():
        with open(os.path.join(folder, "joins", name), "w") as f:
            f.write(doc if isinstance(doc, str) else json.dumps(doc))

    def artifact(name):
        return {"kind": "server-join", "path": "joins/" + name, "format": "json"}

    # The requests s1's action made, as the core recorded them.
    with open(os.path.join(folder, "s1-requests.json"), "w") as f:
        json.dump({"Requests": [{"URL": "http://127.0.0.1:3000/graphql", "Method": "POST", "Type": "fetch",
                                 "Operations": ["Feed", "Me"], "Status": 200},
                                {"URL": "http://127.0.0.1:3000/graphql", "Method": "POST", "Type": "fetch",
                                 "Operations": ["Feed"], "Status": 500}]}, f)

    steps = {
        "s1": [artifact("s1.json"), artifact("s1-again.json"),
               {"kind": "action-detail", "path": "s1-requests.json", "format": "json"}],
        "s2": [artifact("s2.json")],
        "s3": [artifact("s3.json")],
        "s4": [artifact("s4.json")],
        "s5": [artifact("s5.json")],
    }
    records = [
        {"type": "meta", "schema": "tandrel.trace/1", "run": run, "commit": commit,
         "facets": {"platform": "web"}, "clock": {"wallStart": "2026-01-02T03:04:05Z", "monoStart": 0}},
        {"type": "journey", "id": "checkout", "name": "Checkout"},
    ]
    # Every step but the last leaves a screen, for the server-calls map.
    os.makedirs(os.path.join(folder, "shots"), exist_ok=True)
    for i, sid in enumerate(list(steps)[:-1], 1):
        shot = "shots/%s.png" % sid
        with open(os.path.join(folder, shot), "wb") as f:
            f.write(png(36, 80, i))
        steps[sid] = steps[sid] + [{"kind": "screenshot", "phase": "after", "path": shot, "w": 36, "h": 80}]
    for i, (sid, arts) in enumerate(steps.items(), 1):
        action = {"kind": "tap"}
        if sid == "s3":
            action["assertedEvents"] = ["server: saw POST SessionsController#create 302 X-Request-Id r-9",
                                        "server: nothing"]
        step = {"type": "step", "id": sid, "seq": i, "journey": "checkout", "status": "passed",
                "action": action, "artifacts": arts}
        if sid == "s1":
            step["counters"] = {"renders": 3, "queries": 12}
        records.append(step)
    records.append({"type": "attribution", "step": "s1", "file": "app/graphql/resolvers/feed.rb",
                    "symbol": "Resolvers::Feed#resolve", "line": 4, "tier": "server", "source": "coverage",
                    "repo": api})
    records.append({"type": "attribution", "step": "s1", "file": "app/graphql/types/query.rb",
                    "symbol": "Types::Query.posts", "line": 8, "tier": "server", "source": "graphql", "repo": api})
    records.append({"type": "end", "status": "passed"})
    with open(os.path.join(folder, "trace.ndjson"), "w") as f:
        for r in records:
            f.write(json.dumps(r) + "\n")


if __name__ == "__main__":
    main()
