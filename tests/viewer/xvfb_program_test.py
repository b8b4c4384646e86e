#!/usr/bin/env python3
"""The real program on a virtual display: an animated GIF made by ImageMagick plays.

Screenshots of the whole display are taken while it runs; the picture in each of them must be
one of the file's frames as Pillow reads them, and the shots must show more than one frame.
Usage: xvfb_program_test.py PATH-TO-GLIMMORA
"""
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageSequence

COLOURS = [("red", "blue"), ("lime", "yellow"), ("magenta", "cyan"), ("orange", "purple")]


def first_existing(*paths):
    for p in paths:
        if os.path.exists(p):
            return p
    sys.exit("missing: " + " or ".join(paths))


def make_animation(path):
    convert = first_existing("/usr/bin/convert-im6.q16", "/usr/bin/convert")
    args = [convert, "-delay", "30"]
    for left, right in COLOURS:
        args += ["(", "-size", "32x48", "xc:" + left, "-size", "32x48", "xc:" + right, "+append", ")"]
    subprocess.run(args + ["-loop", "0", path], check=True)
    with Image.open(path) as gif:
        return [frame.convert("RGB").tobytes() for frame in ImageSequence.Iterator(gif)]


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as r:
        number = r.readline().strip()
    if not number:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number


def screenshot(display):
    shot = subprocess.run([first_existing("/usr/bin/import-im6.q16", "/usr/bin/import"), "-display", display,
                           "-window", "root", "png:-"], check=True, capture_output=True).stdout
    return Image.open(io.BytesIO(shot)).convert("RGB")


def picture_in(shot):
    """The part of the shot that is neither the white panel nor the black display around it."""
    w, h = shot.size
    pixels = shot.load()
    xs, ys = [], []
    for y in range(0, h, 2):
        for x in range(0, w, 2):
            p = pixels[x, y]
            if p != (255, 255, 255) and p != (0, 0, 0):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    left, top = min(xs), min(ys)
    # Back to the first such pixel of its row and column (the scan steps by 2).
    while left > 0 and pixels[left - 1, top] not in ((255, 255, 255), (0, 0, 0)):
        left -= 1
    while top > 0 and pixels[left, top - 1] not in ((255, 255, 255), (0, 0, 0)):
        top -= 1
    return shot.crop((left, top, left + 64, top + 48))


def play(glimmora, gif, frames, tmp):
    """Runs the program on a display of its own: the reason it failed, or None."""
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(tmp, "config"),
               GLIMMORA_REGISTRY_DIR=os.path.join(tmp, "registry"), XDG_RUNTIME_DIR=tmp)
    # The X keyboard library hands strndup a buffer without a terminating zero; with strict string
    # checks AddressSanitizer reads past it and reports the library, not us. Everything else stays on.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] = ":".join(o for o in env["ASAN_OPTIONS"].split(":")
                                       if not o.startswith("strict_string_checks"))
    program = subprocess.Popen([glimmora, gif], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        shown, strangers = [], 0
        until = time.monotonic() + 30
        while time.monotonic() < until and len(set(shown)) < 3:
            if program.poll() is not None:
                return "the program ended: " + program.stderr.read().decode(errors="replace")
            crop = picture_in(screenshot(display))
            if crop is None:
                time.sleep(0.05)
                continue
            data = crop.tobytes()
            if data in frames:
                shown.append(frames.index(data))
            else:
                strangers += 1
            time.sleep(0.1)
        print("frames seen in order:", shown, "shots that were no frame:", strangers)
        if len(set(shown)) < 3:
            return "the animation did not play: frames seen " + str(shown)
        if strangers > 1:
            return str(strangers) + " screenshots showed no frame of the file"
        return None
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        xvfb.terminate()
        xvfb.wait(10)


def main():
    glimmora = sys.argv[1]
    if not shutil.which("Xvfb"):
        sys.exit("Xvfb is missing (scripts/packages.sh installs it)")
    with tempfile.TemporaryDirectory() as tmp:
        pictures = os.path.join(tmp, "pictures")
        os.makedirs(pictures)
        gif = os.path.join(pictures, "anim.gif")
        frames = make_animation(gif)
        # A display that another Xvfb on the machine is giving up at that moment can refuse
        # the connection; that says nothing of the program, which gets one more display.
        failure = play(glimmora, gif, frames, tmp)
        if failure and "could not connect to display" in failure:
            failure = play(glimmora, gif, frames, tmp)
        if failure:
            sys.exit(failure)


if __name__ == "__main__":
    main()
