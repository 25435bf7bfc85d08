#!/usr/bin/env python3
"""Drives map_tool as its users do: random journeys laid out in both modes
must hold every invariant and give the same bytes twice; thumbs of generated
pictures (PNG, and where the tools are installed PNG with alpha,
progressive and CMYK JPEG, animated GIF, WebP and top-down BMP, a 4032 × 3024
JPEG and the Adwaita and hicolor themes' icons) come out at the tier sizes,
0600 in a 0755 folder, transparent icon pixels white, and (where
ImageMagick is installed) within 3 levels of its box-filter resize.

Usage: map_tool_test.py MAP_TOOL {layout [K/N]|thumbs}
With K/N the layout check lays out every N-th random input from the K-th
(all are drawn, so each is the same input as in a whole run), and holds
their placements to that part's SHA-256: N runs side by side check them all.
"""
import glob
import hashlib
import json
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import zlib


def random_journeys(rng):
    screens = [f"s{i}" for i in range(rng.randint(1, 12))]
    actions = ["tap", "swipe", "", "type\nhello", "  back  ", "x" * 60, "\u202eevil", "\xff"]
    journeys = []
    for j in range(rng.randint(0, 8)):
        steps = []
        for k in range(rng.choice([0, 1, 3, 8, 20, 40, 70])):
            steps.append({
                "Frame": rng.choice(["", f"f{j}-{k}", f"f0-{k}", "x#2"]),
                "Screen": rng.choice(screens + [""]),
                "Action": rng.choice(actions),
                "Width": rng.choice([0, -5, 390, 1170, 1920, 1 << 62]),
                "Height": rng.choice([0, 844, 2532, 1080, 3]),
                "Below": rng.choice([0, 0, 30, -4, 1e9]),
            })
        journeys.append({"ID": f"j{j}", "Title": rng.choice(["", "Sign in"]),
                         "Section": rng.choice(["", "A", "B"]), "Steps": steps})
    return journeys


# Every placement of the random inputs below, both modes, to the byte: work on
# the layout's speed must not move a single frame. By parts of a run: N's K-th
# hash is of the inputs K-1, K-1+N, ... in order.
LAYOUT_SHA256 = {
    1: ["b49c14966017dac2c690eee7bf3b4069de96b6276fc111f42934bc9e918b5927"],
    4: ["abad135d36a4106119d396825dde8c0fe1642a28afc5c3ec7aad91edd5ede409",
        "5809473f5df7e4d017caa405186bd47926c7e96acecb91e260e6074f527bd9c6",
        "51adc9000f75cfe642da8e231ed3cd1fc94294f8762797d00e2ffd91c51e3ad6",
        "b943f46eed8d030b498e80ac04dbe4892464b8e264746d2eea6a70c96dcb4b1a"],
}


def layout(tool, part=(1, 1)):
    k, n = part
    want = LAYOUT_SHA256[n][k - 1]
    rng = random.Random(28)
    failures = 0
    laid = 0
    placements = hashlib.sha256()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "j.json")
        for i in range(1000):
            journeys = random_journeys(rng)
            args = [rng.choice(["--aspect", "--width"]), str(rng.choice([0, -3, 1.6, 9, 1e9]))]
            if i % 2:
                args.insert(0, "--columns")
            if i % n != k - 1:
                continue
            laid += 1
            with open(path, "w") as f:
                json.dump(journeys, f)
            runs = [subprocess.run([tool, "layout", *args, path], capture_output=True)
                    for _ in range(2)]
            if runs[0].returncode != 0 or runs[0].stdout != runs[1].stdout:
                failures += 1
                print(f"input {i} {args}: rc {runs[0].returncode}\n{runs[0].stderr.decode()}")
                shutil.copy(path, f"/tmp/map_tool_failed_{i}.json")
            placements.update(runs[0].stdout)
    print(f"layout: {laid - failures} of {laid} random inputs sound (part {k} of {n})")
    if placements.hexdigest() != want:
        print(f"layout: the placements' SHA-256 is {placements.hexdigest()}, not {want}")
        return False
    return failures == 0


def png(w, h, pixel):
    raw = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(w)) for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def jpeg_size(path):
    data = open(path, "rb").read()
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    return None


def chromium_screenshot(tmp):
    """A 390 × 844 page at device scale 3 (1170 × 2532) by headless Chromium."""
    chromium = shutil.which("chromium")
    if not chromium:
        return None
    page = os.path.join(tmp, "page.html")
    with open(page, "w") as f:
        f.write("<html><body style='background:linear-gradient(#fff,#9ab)'><h1>Sign in</h1>"
                "<p>Welcome back.</p><button>Continue</button></body></html>")
    shot = os.path.join(tmp, "shot.png")
    args = [chromium, "--headless", "--disable-gpu", "--hide-scrollbars", f"--screenshot={shot}",
            "--window-size=390,844", "--force-device-scale-factor=3", "file://" + page]
    if os.getuid() == 0:
        args.insert(1, "--no-sandbox")
    subprocess.run(args, capture_output=True, timeout=120)
    return shot if os.path.exists(shot) else None


def imagemagick():
    try:
        out = subprocess.run(["identify", "-version"], capture_output=True, text=True).stdout
        return "ImageMagick" in out
    except OSError:
        return False


def mean_difference(a, b, w, h):
    """Mean absolute difference per channel of two pictures, through ImageMagick."""
    def rgb(p):
        return subprocess.run(["convert", p, "-depth", "8", "rgb:-"], capture_output=True,
                              check=True).stdout
    x, y = rgb(a), rgb(b)
    return sum(abs(p - q) for p, q in zip(x, y)) / max(len(x), 1)


def made_fixtures(tmp, png_src, want):
    """The 300 × 200 gradient again through ImageMagick, webp and gifsicle in
    the formats and forms a capture can hold; each must give the same sizes
    and stay within the comparison's bound (transparent pixels on white)."""
    def run(*args):
        return subprocess.run(args, capture_output=True).returncode == 0
    out = []
    def add(name, *args):
        path = os.path.join(tmp, name)
        if run(*[a.replace("OUT", path) for a in args]) and os.path.exists(path):
            out.append((path, want))
        else:
            print(f"thumbs: could not make {name}; skipped")
    add("alpha.png", "convert", png_src, "-alpha", "set", "-region", "150x200+150+0",
        "-channel", "A", "-evaluate", "set", "0", "+region", "OUT")
    add("progressive.jpg", "convert", png_src, "-interlace", "JPEG", "-quality", "95", "OUT")
    add("cmyk.jpg", "convert", png_src, "-colorspace", "CMYK", "-quality", "95", "OUT")
    # ImageMagick writes BMP rows bottom-up only: the top-down one is put
    # together here from its pixels, with a negative height.
    rgb = subprocess.run(["convert", png_src, "-depth", "8", "rgb:-"], capture_output=True).stdout
    w, h = want[-1]
    stride = (w * 3 + 3) // 4 * 4
    rows = b"".join(
        b"".join(rgb[(y * w + x) * 3:(y * w + x) * 3 + 3][::-1] for x in range(w)) +
        b"\0" * (stride - w * 3) for y in range(h))
    bmp = os.path.join(tmp, "topdown.bmp")
    with open(bmp, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) +
                struct.pack("<IiiHHIIiiII", 40, w, -h, 1, 24, 0, len(rows), 2835, 2835, 0, 0) + rows)
    out.append((bmp, want))
    gif = os.path.join(tmp, "frames.gif")
    # Undithered: a dithered palette is pixel noise, on which JPEG's loss
    # alone exceeds the bound.
    if run("convert", png_src, "(", png_src, "-negate", ")", "+dither", "-delay", "10", "-loop", "0",
           gif) and \
            shutil.which("gifsicle"):
        add("animated.gif", "gifsicle", "-O2", gif, "-o", "OUT")
    if shutil.which("cwebp"):
        add("lossy.webp", "cwebp", "-quiet", "-q", "95", png_src, "-o", "OUT")
        add("lossless.webp", "cwebp", "-quiet", "-lossless", png_src, "-o", "OUT")
        alpha = os.path.join(tmp, "alpha.png")
        if os.path.exists(alpha):
            add("alpha.webp", "cwebp", "-quiet", "-lossless", "-exact", alpha, "-o", "OUT")
    return out


def tier_sizes(w, h):
    """The three thumbnails' sizes: 135, 270 and 540 wide, never wider than the picture."""
    return [(tw, max(1, int(h * tw / w + 0.5))) if w >= tw else (w, h) for tw in (135, 270, 540)]


def photo(tmp):
    """A 4032 × 3024 camera-sized JPEG through ImageMagick: smooth light and
    shade, as JPEG's own loss stays small on."""
    path = os.path.join(tmp, "photo.jpg")
    subprocess.run(["convert", "-size", "4032x3024", "gradient:navy-gold", "(", "-size", "4032x3024",
                    "radial-gradient:white-gray30", ")", "-compose", "multiply", "-composite",
                    "-quality", "92", path], capture_output=True)
    return path if os.path.exists(path) else None


def theme_icons():
    """The largest PNG icon of each installed Adwaita and hicolor size folder
    found first: real pictures, with transparent edges."""
    found = []
    for theme in ("Adwaita", "hicolor"):
        for size in ("512x512", "256x256", "64x64", "48x48"):
            paths = sorted(glob.glob(f"/usr/share/icons/{theme}/{size}/*/*.png"))
            if paths:
                found.append(paths[0])
                break
    return found


def pixel(path, x, y, form):
    return subprocess.run(["convert", path + "[0]", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                           f"{form}:-"], capture_output=True, check=True).stdout


def thumbs(tool):
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        cache = os.path.join(tmp, "cache")
        cases = [
            (1170, 2532, [(135, 292), (270, 584), (540, 1169)]),
            (300, 200, [(135, 90), (270, 180), (300, 200)]),
        ]
        sources = []
        # Smooth gradients: on pixel noise JPEG's own loss alone exceeds the
        # comparison's bound, whoever resized the picture.
        for w, h, want in cases:
            src = os.path.join(tmp, f"{w}x{h}.png")
            with open(src, "wb") as f:
                f.write(png(w, h, lambda x, y: bytes([x * 255 // w, y * 255 // h, (x + y) * 255 // (w + h), 255])))
            sources.append((src, want))
        # Made ones are compared with their first frame flattened on white.
        made = made_fixtures(tmp, sources[1][0], cases[1][2]) if imagemagick() else []
        icons = []
        if imagemagick():
            big = photo(tmp)
            if big:
                sources.append((big, tier_sizes(4032, 3024)))
            else:
                print("thumbs: could not make the 4032 × 3024 JPEG; skipped")
            for icon in theme_icons():
                w, h = struct.unpack(">II", open(icon, "rb").read()[16:24])  # PNG IHDR
                icons.append((icon, tier_sizes(w, h)))
            if not icons:
                print("thumbs: no Adwaita or hicolor icons; skipped")
        made += icons
        sources += made
        shot = chromium_screenshot(tmp)
        if shot:
            sources.append((shot, cases[0][2]))
        else:
            print("thumbs: no Chromium; its screenshot was skipped")
        for src, want in sources:
            run = subprocess.run([tool, "thumbs", "--cache", cache, src], capture_output=True, text=True)
            if run.returncode != 0:
                print(f"{src}: {run.stdout}{run.stderr}")
                ok = False
                continue
            shown = json.loads(run.stdout)
            digest = hashlib.sha256(open(src, "rb").read()).hexdigest()
            folder = os.path.join(cache, "thumbs", digest)
            if shown["Hash"] != digest or os.path.dirname(shown["Files"][0]) != folder:
                print(f"{src}: wrong set {shown}")
                ok = False
            if stat.S_IMODE(os.stat(folder).st_mode) != 0o755:
                print(f"{folder}: mode {oct(os.stat(folder).st_mode)}")
                ok = False
            for path, size in zip(shown["Files"], want):
                if jpeg_size(path) != size or stat.S_IMODE(os.stat(path).st_mode) != 0o600:
                    print(f"{path}: {jpeg_size(path)} mode {oct(os.stat(path).st_mode)}, want {size}")
                    ok = False
                if imagemagick():
                    ref = path + ".ref.png"
                    first = [src + "[0]", "-background", "white", "-flatten"] \
                        if (src, want) in made else [src]
                    subprocess.run(["convert", *first, "-filter", "box", "-resize",
                                    f"{size[0]}x{size[1]}!", ref], check=True)
                    d = mean_difference(path, ref, *size)
                    if d > 3:
                        print(f"{path} ({os.path.basename(src)}): mean difference {d:.2f} from ImageMagick")
                        ok = False
            # Where the icon is transparent the thumbnail is white.
            if (src, want) in icons and pixel(src, 0, 0, "rgba")[3] == 0:
                corner = pixel(shown["Files"][-1], 0, 0, "rgb")
                if min(corner) < 245:
                    print(f"{src}: transparent corner came out {list(corner)}, not white")
                    ok = False
        if not imagemagick():
            print("thumbs: ImageMagick not installed; its comparison was skipped")
        bad = os.path.join(tmp, "bad.png")
        open(bad, "wb").write(b"not a picture")
        run = subprocess.run([tool, "thumbs", "--cache", cache, bad], capture_output=True, text=True)
        if run.returncode == 0 or "unknown format" not in run.stdout:
            print(f"bad picture: {run.stdout}")
            ok = False
    print("thumbs: " + ("sound" if ok else "FAILED"))
    return ok


if __name__ == "__main__":
    tool, what = sys.argv[1], sys.argv[2]
    if what == "layout" and len(sys.argv) > 3:
        k, _, n = sys.argv[3].partition("/")
        part = (int(k), int(n))
        if part[1] not in LAYOUT_SHA256 or not 1 <= part[0] <= part[1]:
            sys.exit(f"map_tool_test.py: no placements' hashes for part {sys.argv[3]}")
        sys.exit(0 if layout(tool, part) else 1)
    sys.exit(0 if {"layout": layout, "thumbs": thumbs}[what](tool) else 1)
