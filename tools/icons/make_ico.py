#!/usr/bin/env python3
"""Builds frontend/icons/icon.ico from frontend/icons/icon.png: six 32-bit images of 16, 24, 32,
48, 64 and 256 pixels, each stored as PNG (ImageMagick's own ICO writer stores the small ones as
bitmaps). Needs ImageMagick's `convert`.

usage: tools/icons/make_ico.py [source.png] [output.ico]
"""
import os
import struct
import subprocess
import sys
import tempfile

SIZES = (16, 24, 32, 48, 64, 256)


def png_of_size(source, size, folder):
    out = os.path.join(folder, f"{size}.png")
    subprocess.run(["convert", source, "-resize", f"{size}x{size}", "-strip",
                    "-define", "png:color-type=6", f"PNG32:{out}"], check=True)
    with open(out, "rb") as f:
        data = f.read()
    width, height = struct.unpack(">II", data[16:24])
    if (width, height) != (size, size) or data[25] != 6:
        sys.exit(f"{out}: expected {size}x{size} RGBA, got {width}x{height} type {data[25]}")
    return data


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "frontend/icons/icon.png")
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "frontend/icons/icon.ico")
    with tempfile.TemporaryDirectory() as folder:
        images = [png_of_size(source, size, folder) for size in SIZES]
    # ICONDIR, then one ICONDIRENTRY per image (a size of 256 is written as 0), then the images.
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in zip(SIZES, images):
        side = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    with open(output, "wb") as f:
        f.write(header + entries + blobs)


if __name__ == "__main__":
    main()
