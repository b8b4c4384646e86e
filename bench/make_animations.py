"""Makes the unoptimised animations the frame optimisation benchmark works on.

Usage: /usr/bin/python3 make_animations.py OUTDIR. Draws the frames with Pillow and has
ImageMagick's convert join them into GIF files of whole frames on one global colour table,
without any frame optimisation of its own. Prints one file name a line.
"""
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

out = sys.argv[1]
convert = shutil.which("convert-im6.q16") or "/usr/bin/convert"


def join(name, frames, delay, colors):
    """Whole frames, one global table of at most `colors` colours, looping for ever."""
    with tempfile.TemporaryDirectory() as work:
        files = []
        for i, frame in enumerate(frames):
            files.append(os.path.join(work, "f%03d.png" % i))
            frame.save(files[-1])
        target = os.path.join(out, name)
        subprocess.run([convert, "-delay", str(delay), *files, "-dither", "None", "-colors", str(colors),
                        "+map", "-loop", "0", target], check=True, capture_output=True)
    print(name)


def static_scene():
    """A detailed still background with a small ball crossing it: most of every frame repeats."""
    w, h = 800, 600
    rng = random.Random(1)
    scene = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(scene)
    for y in range(h):
        d.line([(0, y), (w, y)], fill=(40 + y // 3, 90 + y // 4, 160 - y // 3))
    for _ in range(1200):
        x, y, r = rng.randrange(w), rng.randrange(h), rng.randrange(4, 30)
        d.ellipse([x - r, y - r, x + r, y + r], fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    for _ in range(600):
        x, y = rng.randrange(w), rng.randrange(h)
        d.rectangle([x, y, x + rng.randrange(5, 40), y + rng.randrange(5, 25)],
                    fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    frames = []
    for i in range(120):
        f = scene.copy()
        x, y = 100 + i * 3, 300 + 60 * math.sin(i / 20)
        ImageDraw.Draw(f).ellipse([x - 5, y - 5, x + 5, y + 5], fill=(250, 240, 20), outline=(0, 0, 0))
        frames.append(f)
    join("static_scene.gif", frames, 4, 64)


def screen_recording():
    """A window in which text is typed line by line, with a blinking cursor and a clock."""
    w, h = 480, 320
    rng = random.Random(2)
    base = Image.new("RGB", (w, h), (236, 236, 236))
    d = ImageDraw.Draw(base)
    d.rectangle([0, 0, w, 22], fill=(50, 70, 120))
    d.rectangle([0, 22, 90, h], fill=(210, 214, 220))
    for k in range(8):
        d.rectangle([8, 34 + k * 22, 80, 48 + k * 22], fill=(180, 186, 196))
    d.rectangle([100, 32, w - 10, h - 10], fill=(255, 255, 255), outline=(150, 150, 150))
    words = [rng.randrange(2, 9) for _ in range(400)]
    frames = []
    typed = 0
    for i in range(40):
        f = base.copy()
        fd = ImageDraw.Draw(f)
        typed += rng.randrange(3, 9)
        x, y, n = 108, 40, 0
        for length in words:
            if n >= typed:
                break
            if x + length * 6 > w - 20:
                x, y = 108, y + 14
            fd.rectangle([x, y, x + length * 6 - 2, y + 8], fill=(30, 30, 30))
            x += length * 6 + 6
            n += 1
        if i % 2 == 0:
            fd.rectangle([x, y - 1, x + 1, y + 9], fill=(0, 0, 0))
        fd.rectangle([w - 60, 6, w - 60 + 6 * (i % 7 + 2), 14], fill=(255, 255, 255))
        frames.append(f)
    join("screen_recording.gif", frames, 10, 16)


def full_motion():
    """Moving colour waves: every pixel changes from one frame to the next."""
    w, h = 200, 150
    frames = []
    for i in range(30):
        f = Image.new("RGB", (w, h))
        px = f.load()
        t = i / 5
        for y in range(h):
            for x in range(w):
                v = math.sin(x / 13 + t) + math.sin(y / 9 - t) + math.sin((x + y) / 21 + 2 * t)
                px[x, y] = (int(127 + 40 * v), int(127 + 40 * math.sin(v + t)), int(127 - 40 * v))
        frames.append(f)
    join("full_motion.gif", frames, 5, 256)


os.makedirs(out, exist_ok=True)
static_scene()
screen_recording()
full_motion()
