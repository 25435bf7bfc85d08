#!/usr/bin/env python3
"""Builds a scratch repository with a history of edits over real sources:
the first commit holds every file of SOURCE; each later commit applies a
seeded mix of the edits code sees (lines inserted and removed, lines edited
by a few characters, a file renamed, a block moved to another file, a block
copied, a file turned to CRLF), with fixed author and dates so commit ids are
stable.  Usage: make_history.py SOURCE REPO [--seed N] [--commits N]"""
import os
import random
import shutil
import subprocess
import sys


def git(repo, *args, env=None):
    subprocess.run(["git", *args], cwd=repo, check=True, env=env, stdout=subprocess.DEVNULL)


def main():
    src, repo = sys.argv[1], sys.argv[2]
    seed, commits = 21, 30
    args = sys.argv[3:]
    for i in range(0, len(args) - 1, 2):
        if args[i] == "--seed":
            seed = int(args[i + 1])
        elif args[i] == "--commits":
            commits = int(args[i + 1])
    rng = random.Random(seed)
    shutil.copytree(src, repo)
    env = dict(os.environ, GIT_AUTHOR_NAME="Corpus", GIT_AUTHOR_EMAIL="corpus@example.com",
               GIT_COMMITTER_NAME="Corpus", GIT_COMMITTER_EMAIL="corpus@example.com",
               GIT_CONFIG_NOSYSTEM="1", HOME=repo + "/.home")
    git(repo, "init", "-q", "-b", "main", ".", env=env)
    os.makedirs(repo + "/.home", exist_ok=True)
    with open(repo + "/.git/info/exclude", "a") as f:
        f.write(".home/\n")

    def commit(n):
        stamp = "%d +0000" % (1700000000 + n * 3600)
        e = dict(env, GIT_AUTHOR_DATE=stamp, GIT_COMMITTER_DATE=stamp)
        git(repo, "add", "-A", env=e)
        git(repo, "commit", "-q", "--allow-empty", "-m", "step %d" % n, env=e)

    commit(0)

    def files():
        out = []
        for root, dirs, names in os.walk(repo):
            dirs[:] = sorted(d for d in dirs if d not in (".git", ".home"))
            for name in sorted(names):
                if name.endswith((".ts", ".js", ".py", ".rb")):
                    out.append(os.path.join(root, name))
        return out

    def read(p):
        with open(p, "rb") as f:
            return f.read().decode("utf-8", "surrogateescape").split("\n")

    def write(p, lines):
        with open(p, "wb") as f:
            f.write("\n".join(lines).encode("utf-8", "surrogateescape"))

    def tweak(line):
        if not line.strip():
            return line + "  "
        chars = list(line)
        for _ in range(rng.randint(1, 3)):
            i = rng.randrange(len(chars))
            chars[i] = rng.choice("abcxyz_0()")
        return "".join(chars)

    for n in range(1, commits + 1):
        all_files = files()
        for _ in range(rng.randint(3, 12)):
            p = rng.choice(all_files)
            if not os.path.exists(p):
                continue
            lines = read(p)
            kind = rng.random()
            at = rng.randrange(len(lines) + 1)
            if kind < 0.25:
                lines[at:at] = ["// added %d %d" % (n, k) for k in range(rng.randint(1, 6))]
            elif kind < 0.4 and len(lines) > 10:
                del lines[at:at + rng.randint(1, 8)]
            elif kind < 0.65 and lines:
                for k in range(rng.randint(1, 3)):
                    i = min(len(lines) - 1, at + k)
                    lines[i] = tweak(lines[i])
            elif kind < 0.72:
                new = os.path.join(os.path.dirname(p), "renamed_%d_%s" % (n, os.path.basename(p)))
                git(repo, "mv", os.path.relpath(p, repo), os.path.relpath(new, repo), env=env)
                all_files = files()
                continue
            elif kind < 0.85 and len(lines) > 20:
                size = rng.randint(3, 15)
                moved = lines[at:at + size]
                del lines[at:at + size]
                other = rng.choice(all_files)
                if other != p and os.path.exists(other):
                    o = read(other)
                    j = rng.randrange(len(o) + 1)
                    o[j:j] = moved
                    write(other, o)
            elif kind < 0.95 and len(lines) > 20:
                size = rng.randint(3, 15)
                lines[at:at] = lines[max(0, at - 40):max(0, at - 40) + size]
            else:
                write(p, [l + "\r" if not l.endswith("\r") else l for l in lines[:-1]] + lines[-1:])
                continue
            write(p, lines)
        commit(n)


if __name__ == "__main__":
    main()
