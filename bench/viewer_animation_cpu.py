#!/usr/bin/env python3
"""CPU use of the viewer while it plays an animation, on a virtual display (Xvfb).

Makes a 1920 x 1080 GIF of ten frames shown 10 hundredths of a second each (10 frames a second
as the file says; the viewer counts 12 ms a unit), starts the program on it, lets it settle, and
reads the program's processor time from /proc over the measuring time. Prints the share of one
core, and the same for the program showing the first frame alone (a still GIF) to compare.
Usage: viewer_animation_cpu.py PATH-TO-GLIMMORA [SECONDS]
"""
import os
import signal
import subprocess
import sys
import tempfile
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as r:
        return xvfb, ":" + r.readline().strip()


def measure(glimmora, picture, display, tmp, seconds):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", GLIMMORA_REGISTRY_DIR=os.path.join(tmp, "registry"),
               XDG_RUNTIME_DIR=tmp)
    program = subprocess.Popen([glimmora, picture], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(4)
        start_cpu, start = cpu_seconds(program.pid), time.monotonic()
        time.sleep(seconds)
        return (cpu_seconds(program.pid) - start_cpu) / (time.monotonic() - start)
    finally:
        program.send_signal(signal.SIGTERM)
        program.wait(10)


def main():
    glimmora = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    convert = "/usr/bin/convert-im6.q16"
    with tempfile.TemporaryDirectory() as tmp:
        anim, still = os.path.join(tmp, "anim.gif"), os.path.join(tmp, "still.gif")
        pairs = ["red-blue", "blue-lime", "lime-yellow", "yellow-magenta", "magenta-cyan", "cyan-orange",
                 "orange-purple", "purple-white", "white-black", "black-red"]
        args = [convert, "-delay", "10"]
        for pair in pairs:
            args += ["-size", "1920x1080", "gradient:" + pair]
        subprocess.run(args + ["-loop", "0", anim], check=True)
        subprocess.run([convert, "-size", "1920x1080", "gradient:red-blue", still], check=True)
        xvfb, display = start_display()
        try:
            for name, picture in (("animation", anim), ("still", still)):
                share = measure(glimmora, picture, display, tmp, seconds)
                print(f"{name}: {100 * share:.1f}% of one core over {seconds:.0f} s")
        finally:
            xvfb.terminate()
            xvfb.wait(10)


if __name__ == "__main__":
    main()
