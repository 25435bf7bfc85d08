#!/usr/bin/env python3
"""The demo's collaboration data, written through the application model's
own write interface (tandrel-appdrive) into the project a recording of the
demo shop landed in: three comments pinned on screens (one with replies and
its code, one resolved, one handed on as a task file), a board and a plan.
The store is never written by hand.

Usage: annotate.py TANDREL_APPDRIVE REPOSITORY
with TANDREL_DATA_DIR and TANDREL_CACHE_DIR naming the recording's folders."""
import glob
import json
import os
import sqlite3
import subprocess
import sys


def drive(appdrive, repo, person, *actions):
    """Opens the repository as PERSON and runs ACTIONS; every answer must be ok."""
    args = [appdrive, "--no-doctor", "--person", person, "--", "open", repo]
    for a in actions:
        args += ["--"] + list(a)
    ran = subprocess.run(args, capture_output=True, text=True, timeout=300)
    answers = [json.loads(l) for l in ran.stdout.splitlines() if l.strip()]
    if ran.returncode != 0 or len(answers) != len(actions) + 1:
        raise SystemExit("annotate: tandrel-appdrive exited %d: %s%s" % (ran.returncode, ran.stdout, ran.stderr))
    for a in answers:
        if not a.get("ok"):
            raise SystemExit("annotate: %s failed: %s" % (a.get("action"), a.get("error")))
    return answers[1:]


def tree_of(frame):
    """The UI tree the store keeps for a frame (read only)."""
    db = glob.glob(os.path.join(os.environ["TANDREL_DATA_DIR"], "projects", "*", "project.db"))[0]
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        doc = json.loads(con.execute("SELECT doc FROM frames WHERE id = ?", (frame,)).fetchone()[0])
        data = con.execute("SELECT data FROM blobs WHERE hash = ?", (doc["tree"]["blob"],)).fetchone()[0]
    finally:
        con.close()
    return json.loads(data), doc["image"]


def element(frame, role, label):
    """The pin point and the marked area of a frame's element, as shares of its picture."""
    tree, image = tree_of(frame)
    w, h = float(image["w"]), float(image["h"])

    def find(n):
        if n.get("role") == role and n.get("label") == label:
            return n
        for c in n.get("children", []):
            got = find(c)
            if got:
                return got
        return None

    n = find(tree["root"])
    if n is None:
        raise SystemExit("annotate: no %s %r on frame %s" % (role, label, frame))
    b = n["bounds"]
    area = {"x": b["x"] / w, "y": b["y"] / h, "w": b["w"] / w, "h": b["h"] / h}
    return (b["x"] + b["w"] / 2) / w, (b["y"] + b["h"] / 2) / h, area


def main():
    appdrive, repo = sys.argv[1], sys.argv[2]
    shown = drive(appdrive, repo, "Ann Lee", ["map"])[0]["map"]
    frames = {}
    for f in shown["frames"]:
        frames.setdefault(f["title"], f["id"])
    screens = {f["title"]: f["screen"] for f in shown["frames"]}
    need = ["Products", "Brass desk lamp", "Cart", "Checkout", "Thank you", "Sign-in error"]
    missing = [t for t in need if t not in frames]
    if missing:
        raise SystemExit("annotate: the map has no %s (it shows %s)" % (missing, sorted(frames)))

    # Three comments, pinned on the element they are about.
    def pinned(title, role, label, text, kind):
        x, y, area = element(frames[title], role, label)
        return ["comment-add", json.dumps({"frameId": frames[title], "x": x, "y": y, "areas": [area],
                                           "text": text, "type": kind})]
    made = drive(appdrive, repo, "Ann Lee",
                 pinned("Brass desk lamp", "button", "Add to cart",
                        "Add to cart should say what it adds: \"Add lamp to cart\", and show the price again.",
                        "feature"),
                 pinned("Sign-in error", "alert",
                        "That e-mail and password don't match. Check them and try again.",
                        "The error should keep the e-mail filled in and offer the reset link right here.", "bug"),
                 pinned("Checkout", "button", "Place order",
                        "Place order needs a summary of the address before it charges.", "task"))
    feature, bug, task = (m["comment"]["id"] for m in made)

    # Replies on the first, the second resolved, the third handed on as a task file.
    drive(appdrive, repo, "Sam Ortiz",
          ["reply", feature, "Agreed. The label comes from Button in src/components.js; the page passes it in "
                             "src/pages.js (product)."],
          ["reply", bug, "Fixed: the form now keeps the e-mail after a failed sign-in."],
          ["comment-status", bug, "resolved"])
    drive(appdrive, repo, "Ann Lee",
          ["reply", feature, "Thanks. Let's keep the price beside it on the narrow layout too."],
          ["tasks-write", task])

    # A board: four screens of the purchase, a note, an arrow and a section.
    board = drive(appdrive, repo, "Ann Lee",
                  ["board-do", "new", json.dumps({"name": "Checkout review",
                                                   "frames": [frames[t] for t in ("Brass desk lamp", "Cart",
                                                                                  "Checkout", "Thank you")]})],
                  ["boards"])
    board_id = board[0]["id"]
    items = [it for b in board[1]["boards"] if b["id"] == board_id for it in b["items"]]
    shots = [it["ID"] for it in items if it.get("Frame")]
    if len(shots) < 4:
        raise SystemExit("annotate: the board holds %d items, not 4: %s" % (len(shots), items))
    note = drive(appdrive, repo, "Ann Lee",
                 ["board-do", "note", json.dumps({"board": board_id,
                                                   "text": "Three taps from the lamp to the thank-you page. "
                                                           "Can the cart be skipped?"})])[0]["id"]
    drive(appdrive, repo, "Ann Lee",
          ["board-do", "connect", json.dumps({"board": board_id, "from": shots[1], "to": shots[2],
                                              "label": "Checkout"})],
          ["board-do", "group", json.dumps({"board": board_id, "members": [shots[2], shots[3]],
                                            "title": "Paying"})],
          ["board-do", "connect", json.dumps({"board": board_id, "from": note, "to": shots[1], "label": ""})])

    # The plan: an aspiration, two areas and an epic with planned screens.
    drive(appdrive, repo, "Ann Lee",
          ["plan-do", "aspiration", json.dumps({"text": "Anyone can find a thing they like and have it "
                                                        "on its way in under a minute."})],
          ["plan-input"])
    # The plan starts with an area for each section of the map; two are wanted.
    planned = drive(appdrive, repo, "Ann Lee", ["plan-input"])[0]
    have = [a["Name"] for a in planned["plan"].get("Areas") or []] + [r["area"] for r in planned["rows"]]
    for name in ("Shop", "Account"):
        if name not in have:
            drive(appdrive, repo, "Ann Lee", ["plan-do", "add-area", json.dumps({"name": name})])
    areas = {"Buying": "Shop", "Accounts": "Account"}
    drive(appdrive, repo, "Ann Lee",
          ["plan-do", "objective", json.dumps({"area": areas["Buying"], "text": "Checkout in one page"})],
          ["plan-do", "objective", json.dumps({"area": areas["Accounts"], "text": "No dead ends after a wrong password"})])
    epic = drive(appdrive, repo, "Ann Lee",
                 ["plan-do", "new-epic", json.dumps({"name": "Express checkout", "area": areas["Buying"],
                                                     "horizon": "now"})])[0]["id"]
    drive(appdrive, repo, "Ann Lee",
          ["plan-do", "edit-epic", json.dumps({"epic": epic, "edit": {
              "Why": "Most shoppers buy one thing; the cart is a step they don't need.",
              "Appetite": "two weeks", "NotDoing": "saved cards"}})],
          ["plan-do", "add-screen", json.dumps({"epic": epic, "screen": {
              "Kind": "changed", "Name": "Brass desk lamp", "Screen": screens["Brass desk lamp"],
              "Spec": {"change": "A Buy now button beside Add to cart."}}})],
          ["plan-do", "add-screen", json.dumps({"epic": epic, "screen": {
              "Kind": "new", "Name": "Express checkout",
              "Spec": {"on": "Address, delivery and Place order on one page, filled from the last order.", "from": "Buy now on a product page"}}})],
          ["plan-do", "add-screen", json.dumps({"epic": epic, "screen": {
              "Kind": "kept", "Name": "Thank you", "Screen": screens["Thank you"]}})])
    later = drive(appdrive, repo, "Ann Lee",
                  ["plan-do", "new-epic", json.dumps({"name": "Sign-in help", "area": areas["Accounts"],
                                                      "horizon": "next"})])[0]["id"]
    drive(appdrive, repo, "Ann Lee",
          ["plan-do", "add-screen", json.dumps({"epic": later, "screen": {
              "Kind": "changed", "Name": "Sign-in error", "Screen": screens["Sign-in error"],
              "Spec": {"change": "Keep the e-mail and offer the reset link in the error."}}})])
    print("annotate: 3 comments, board %s (%d screens, a note, 2 arrows, a section), plan with 2 areas and 2 epics"
          % (board_id, len(shots)))


if __name__ == "__main__":
    main()
