#!/usr/bin/env python3
"""Commits the published versions of one npm package from the corpus into a
scratch repository, one version per commit in version order, with fixed
author and dates so commit ids are stable.
Usage: make_versions.py CORPUS NAME REPO [SUBDIR]
SUBDIR (such as "src") takes that folder of each package; without it the
package's own files are taken, less what tooling puts beside them."""
import os
import shutil
import subprocess
import sys


def version_key(v):
    return tuple(int(x) for x in v.split("."))


def main():
    corpus, name, repo = sys.argv[1], sys.argv[2], sys.argv[3]
    sub = sys.argv[4] if len(sys.argv) > 4 else ""
    versions = sorted((d.split("@", 1)[1] for d in os.listdir(corpus)
                       if d.startswith(name + "@") and os.path.exists(os.path.join(corpus, d, ".complete"))),
                      key=version_key)
    if len(versions) < 2:
        print("fewer than two versions of %s in %s" % (name, corpus))
        return 77
    os.makedirs(repo)
    env = dict(os.environ, GIT_AUTHOR_NAME="Corpus", GIT_AUTHOR_EMAIL="corpus@example.com",
               GIT_COMMITTER_NAME="Corpus", GIT_COMMITTER_EMAIL="corpus@example.com",
               GIT_CONFIG_NOSYSTEM="1", HOME=repo)
    run = lambda *a, **k: subprocess.run(["git", *a], cwd=repo, check=True, env=k.get("env", env),
                                         stdout=subprocess.DEVNULL)
    run("init", "-q", "-b", "main", ".")
    for n, v in enumerate(versions):
        for entry in os.listdir(repo):
            if entry != ".git":
                path = os.path.join(repo, entry)
                shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
        src = os.path.join(corpus, "%s@%s" % (name, v), "package", sub)
        for entry in os.listdir(src):
            if entry in ("node_modules", "CHANGELOG.md", "package.json", "README.md"):
                continue
            s, d = os.path.join(src, entry), os.path.join(repo, entry)
            shutil.copytree(s, d, symlinks=True) if os.path.isdir(s) else shutil.copy2(s, d)
        stamp = "%d +0000" % (1600000000 + n * 86400)
        e = dict(env, GIT_AUTHOR_DATE=stamp, GIT_COMMITTER_DATE=stamp)
        # The copies keep the package's own times (npm's are all alike) and may
        # take a removed file's inode within the same second: the index would
        # take a changed file of the same size for the one it saw. Without an
        # index every file is read again.
        index = os.path.join(repo, ".git", "index")
        if os.path.exists(index):
            os.remove(index)
        run("add", "-A", env=e)
        run("commit", "-q", "--allow-empty", "-m", "%s %s" % (name, v), env=e)
    print("%s: %d versions" % (name, len(versions)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
