"""Makes the GIF files the conformance test compares with giflib.

Usage: python3 make_fixtures.py OUTDIR. Writes what the installed tools can make (Pillow
always; ImageMagick's convert and gifsicle when present) and prints one file name a line.
"""
import os
import shutil
import subprocess
import sys

from PIL import Image, ImageDraw

out = sys.argv[1]
made = []


def path(name):
    return os.path.join(out, name)


def pattern(size, colors, seed=0):
    im = Image.new("P", size)
    im.putpalette([(i * 37 + seed) % 256 for i in range(3 * colors)] + [0] * (3 * (256 - colors)))
    w, h = size
    im.putdata([((x * 3 + y * 5 + seed) ^ (x * y)) % colors for y in range(h) for x in range(w)])
    return im


# Pillow: code sizes 2 to 8 (palettes of 4 to 256 colours), interlaced and not.
for bits in range(1, 9):
    colors = 1 << bits
    name = "pil_bits%d.gif" % bits
    pattern((37, 23), colors, bits).save(path(name), interlace=False)
    made.append(name)
pattern((31, 29), 16, 3).save(path("pil_interlaced.gif"), interlace=True)
made.append("pil_interlaced.gif")

# Pillow: an animation with local tables, every disposal, transparency, delays and a loop count.
frames = [pattern((24, 18), 16 if i % 2 else 64, i * 11) for i in range(4)]
frames[0].save(path("pil_anim.gif"), save_all=True, append_images=frames[1:], duration=[30, 70, 110, 150],
               loop=5, disposal=[0, 1, 2, 3], transparency=2, optimize=False)
made.append("pil_anim.gif")

# Pillow: a comment.
pattern((8, 8), 4).save(path("pil_comment.gif"), comment=b"made for the conformance test")
made.append("pil_comment.gif")

convert = shutil.which("convert-im6.q16") or "/usr/bin/convert"
if os.path.exists(convert):
    def im(name, *args):
        if subprocess.run([convert, *args, path(name)], capture_output=True).returncode == 0:
            made.append(name)

    im("im_static.gif", "-size", "40x30", "gradient:red-blue", "-colors", "32")
    im("im_interlaced.gif", "-size", "33x17", "plasma:fractal", "-seed", "4", "-colors", "200", "-interlace", "GIF")
    im("im_anim.gif", "-delay", "7", "-dispose", "Background", "-size", "12x9", "xc:red", "xc:blue", "xc:lime",
       "-loop", "3")
    im("im_transparent.gif", "-size", "16x16", "xc:white", "-fill", "black", "-draw", "circle 8,8 8,3",
       "-transparent", "white", "-comment", "ImageMagick comment")
    im("im_mono.gif", "-size", "20x7", "pattern:checkerboard", "-monochrome")

gifsicle = shutil.which("gifsicle")
if gifsicle:
    def gs(name, *args):
        if subprocess.run([gifsicle, *args, "-o", path(name)], capture_output=True).returncode == 0:
            made.append(name)

    gs("gs_anim.gif", "--loopcount=forever", "--delay=12", "--disposal=previous", path("pil_bits4.gif"),
       path("pil_bits4.gif"), "--delay=3", "--disposal=none", path("pil_bits2.gif"))
    gs("gs_interlaced.gif", "--interlace", "--colors", "64", path("pil_bits8.gif"))
    gs("gs_local.gif", "--no-loopcount", "--careful", path("pil_bits3.gif"),
       path("pil_bits5.gif"))


def one_byte_subblocks(src, dst):
    """Rewrites every image's data in sub-blocks of one byte."""
    data = open(src, "rb").read()
    o = bytearray(data[:13])
    pos = 13
    if data[10] & 0x80:
        n = 3 * (2 << (data[10] & 7))
        o += data[pos:pos + n]
        pos += n

    def subblocks(pos):
        chunks = bytearray()
        while True:
            size = data[pos]
            pos += 1
            if size == 0:
                break
            chunks += data[pos:pos + size]
            pos += size
        res = bytearray()
        for b in chunks:
            res += bytes([1, b])
        return res + b"\0", pos

    while pos < len(data):
        b = data[pos]
        if b == 0x3B:
            o.append(b)
            break
        if b == 0x21:
            start = pos
            pos += 2
            while data[pos] != 0:
                pos += 1 + data[pos]
            pos += 1
            o += data[start:pos]
        elif b == 0x2C:
            o += data[pos:pos + 10]
            packed = data[pos + 9]
            pos += 10
            if packed & 0x80:
                n = 3 * (2 << (packed & 7))
                o += data[pos:pos + n]
                pos += n
            o.append(data[pos])
            rest, pos = subblocks(pos + 1)
            o += rest
        else:
            break
    open(dst, "wb").write(o)


for src, dst in (("pil_bits8.gif", "onebyte_bits8.gif"), ("pil_anim.gif", "onebyte_anim.gif")):
    one_byte_subblocks(path(src), path(dst))
    made.append(dst)


def local_table_only(src, dst):
    """Moves the global colour table of a one-image file into the image as its local table."""
    data = bytearray(open(src, "rb").read())
    packed = data[10]
    assert packed & 0x80
    size = packed & 7
    n = 3 * (2 << size)
    table = data[13:13 + n]
    data[10] = packed & 0x70
    rest = data[13 + n:]
    pos = 0
    while rest[pos] == 0x21:
        pos += 2
        while rest[pos] != 0:
            pos += 1 + rest[pos]
        pos += 1
    assert rest[pos] == 0x2C and not rest[pos + 9] & 0x80
    rest[pos + 9] |= 0x80 | size
    open(dst, "wb").write(data[:13] + rest[:pos + 10] + table + rest[pos + 10:])


for src, dst in (("pil_bits5.gif", "local_bits5.gif"),):
    local_table_only(path(src), path(dst))
    made.append(dst)

print("\n".join(made))
