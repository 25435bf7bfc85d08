#!/usr/bin/env python3
"""tandrel-agentdrive's catalog subcommands from outside: offers and a plan
from a cached registry feed with only `uvx` on PATH, an install that records
the launch, the catalog showing it as the person's own agent, a check, and a
removal (twice). Python standard library only.

Usage: agentdrive_catalog.py TANDREL_AGENTDRIVE
"""
import json
import os
import subprocess
import sys
import tempfile

PROGRAM = sys.argv[1]

FEED = {"agents": [
    {"id": "py", "name": "Py Agent", "version": "1.0", "distribution": {"uvx": {"package": "py-agent", "args": ["--acp"]}}},
    {"id": "node", "name": "Node Agent", "version": "2.0", "distribution": {"npx": {"package": "@n/agent"}}},
]}


def drive(env, *args, status=0):
    done = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True)
    assert done.returncode == status, (args, done.returncode, done.stdout, done.stderr)
    return [json.loads(line) for line in done.stdout.splitlines()], done.stderr


def main():
    with tempfile.TemporaryDirectory(prefix="tandrel-agentdrive-") as tmp:
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir)
        uvx = os.path.join(bin_dir, "uvx")
        with open(uvx, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(uvx, 0o755)
        cache = os.path.join(tmp, "cache")
        os.makedirs(cache)
        with open(os.path.join(cache, "acp-registry.json"), "w") as f:
            json.dump(FEED, f)
        bare = {"HOME": os.path.join(tmp, "nohome"), "PATH": bin_dir,
                "TANDREL_DATA_DIR": os.path.join(tmp, "nodata"), "TANDREL_CACHE_DIR": os.path.join(tmp, "nocache")}
        [empty], _ = drive(bare, "catalog")
        assert empty == {"agents": [], "refused": []}, "three missing files give an empty catalog"

        zed = os.path.join(tmp, "home", ".config", "zed")
        os.makedirs(zed)
        with open(os.path.join(zed, "settings.json"), "w") as f:
            f.write("""{
  // the person's agents, with comments and trailing commas
  "agent_servers": {
    "node": {"type": "registry"},
    "zeta": {"type": "registry",},
    "alpha": {"command": "/bin/true", "args": ["--acp",],},
  },
}
""")
        env = {"HOME": os.path.join(tmp, "home"), "PATH": bin_dir,
               "TANDREL_DATA_DIR": os.path.join(tmp, "data"), "TANDREL_CACHE_DIR": cache}

        [before], _ = drive(env, "catalog")
        assert [a["id"] for a in before["agents"]] == ["alpha", "node", "zeta"], before  # byte order of names
        reasons = {a["id"]: a.get("reason", "") for a in before["agents"]}
        assert reasons.get("node") == "Needs npx", reasons
        assert reasons.get("zeta") == "Not in the ACP registry", reasons
        assert reasons.get("alpha") == "", reasons

        [offers], _ = drive(env, "offers")
        by_id = {o["id"]: o for o in offers}
        assert by_id["py"]["how"] == "uvx" and by_id["py"]["reason"] == "", offers
        assert by_id["node"]["reason"] == "Needs npx", offers

        [plan], _ = drive(env, "plan", "py")
        assert plan["kind"] == "uvx" and plan["argv"] == [uvx, "py-agent", "--acp"], plan
        _, err = drive(env, "plan", "nope", status=1)
        assert err.startswith("tandrel-agentdrive plan: "), err

        lines, _ = drive(env, "install", "py")
        assert lines[-1] == {"installed": "py", "version": "1.0"}, lines
        [catalog], _ = drive(env, "catalog")
        own = [a for a in catalog["agents"] if a["id"] == "py"]
        assert own and own[0]["source"] == "own" and "reason" not in own[0], catalog
        assert catalog["agents"][-1]["id"] == "py", "own agents come last"
        assert own[0]["argv"] == [uvx, "py-agent", "--acp"], own

        [verified], _ = drive(env, "verify", "py")
        assert verified == {"verified": "py"}, verified
        [removed], _ = drive(env, "remove", "py")
        assert removed == {"removed": "py"}, removed
        _, err = drive(env, "remove", "py", status=1)
        assert err == "tandrel-agentdrive remove: Tandrel didn't install that agent.\n", err
        drive(env, "plan", status=2)
    print("agentdrive catalog: ok")


if __name__ == "__main__":
    main()
