"""The gallery's framework page in a real window under Xvfb (run through
scripts/with-xvfb): its size, typed and composed text, the clipboard both
ways, and a shot equal to the in-process picture."""
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import drive  # noqa: E402
from drive import Drive, DriveError, find, Checks, stop, temp_folder  # noqa: E402

check = Checks()


def png(width, height):
    rows = b"".join(b"\x00" + bytes([200, 40, 90, 255]) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def text_of(d, key):
    node = find(d.tree()[0]["tree"], key)
    return None if node is None else node.get("text")


def main():
    gallery = sys.argv[1]
    tmp = temp_folder("tandrel-gallery-")
    sock = os.path.join(tmp, "drive", "ui.sock")
    env = dict(os.environ, TANDREL_UI_DRIVE=sock)
    proc = subprocess.Popen([gallery, "--page", "fw-input"], env=env)
    try:
        d = Drive(sock)
        d.idle()
        info = subprocess.run(["xwininfo", "-name", "Tandrel gallery: fw-input"], capture_output=True, text=True)
        check("Width: 900" in info.stdout and "Height: 600" in info.stdout, "the window opens at 900x600")

        shot = os.path.join(tmp, "shot.png")
        mine = os.path.join(tmp, "in-process.png")
        d.shot(shot)
        subprocess.run([gallery, "--page", "fw-input", "--picture", mine], check=True)
        diff = subprocess.run(["compare", "-metric", "AE", shot, mine, os.path.join(tmp, "diff.png")],
                              capture_output=True, text=True)
        check(diff.stderr.strip().split(" ")[0] == "0", "the shot equals the in-process picture (%s)" % diff.stderr.strip())

        d.type("héllo wörld")
        check(text_of(d, "typed") == "héllo wörld", "typed text reaches the field's text leaf")
        d.compose("にほん", 3)
        check(text_of(d, "composing") == "にほん", "composed text reaches the page")
        d.key("Backspace")
        check(text_of(d, "typed") == "héllo wörl", "a key reaches the focused field")

        d.click("copy")
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
        check(out.stdout == "Copied from the gallery", "xclip reads the copied text back (%r)" % out.stdout)

        pic = os.path.join(tmp, "in.png")
        with open(pic, "wb") as f:
            f.write(png(16, 8))
        drive.offer_png(pic)
        d.click("paste-image")
        check(text_of(d, "pasted") == "image 16x8", "a PNG put on the clipboard arrives as an image (%r)"
              % text_of(d, "pasted"))
        check(find(d.tree()[0]["tree"], "pasted-image") is not None, "the pasted picture is shown")

        d.click("copy-image")
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "image/png"], capture_output=True,
                             timeout=10)
        check(out.stdout.startswith(b"\x89PNG") and struct.unpack(">II", out.stdout[16:24]) == (4, 2),
              "a copied picture is read back as image/png")
        d.click("copy-files")
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "text/uri-list"], capture_output=True,
                             timeout=10)
        check(out.stdout == b"file:///tmp/a%20file.txt\r\nfile:///tmp/b.png\r\n",
              "copied files are read back as text/uri-list (%r)" % out.stdout)

        try:
            d.click("no-such-key")
            check(False, "an unknown key is an error")
        except DriveError as e:
            check("no element" in str(e), "an unknown key is an error line")
        try:
            d.shot("/no/such/folder/x.png")
            check(False, "a shot into a missing folder is an error")
        except DriveError as e:
            check("no folder" in str(e), "a shot into a missing folder is an error line")
        d.idle()
        d.close()
    finally:
        stop(proc)
    return check.end()


if __name__ == "__main__":
    sys.exit(main())
