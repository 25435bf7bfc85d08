#!/usr/bin/env python3
"""A level-1 core for the model's capture tests: each verb is one run of this
program, which prints its answer as JSON on standard output."""
import json
import sys

DETECT = {
    "stack": "pyone",
    "targets": [
        {"id": "browser", "name": "Browser", "platform": "web", "kind": "browser"},
        {"id": "emulator", "name": "Emulator", "platform": "android", "kind": "emulator"},
        {"id": "phone-mirror", "name": "Phone", "platform": "android", "kind": "mirror"},
    ],
    "walks": [
        {"id": "home", "name": "Whole app", "targets": ["browser", "emulator"], "whole": True,
         "default": True, "takes": [{"target": "browser", "seconds": 120}]},
        {"id": "orders", "name": "Orders", "targets": ["browser"], "doctor": "server"},
    ],
}

DOCTOR = {
    "server": [{"name": "postgres", "status": "error", "found": "isn't running", "blocking": True}],
}


def main(argv):
    verb = argv[1] if len(argv) > 1 else ""
    if verb == "detect":
        print(json.dumps(DETECT))
    elif verb == "doctor":
        scope = argv[2] if len(argv) > 2 else ""
        print(json.dumps({"checks": DOCTOR.get(scope, [{"name": "python3", "status": "ok"}])}))
    elif verb == "capture":
        print(json.dumps({}))
    else:
        print("unknown verb " + verb, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
