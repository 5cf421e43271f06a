#!/usr/bin/env python3
"""Builds the application icon for the freedesktop icon theme from frontend/icons/icon.png, the
source of the Windows icon, converted the same way (tools/icons/make_ico.py): one 32-bit PNG per
size, as <output>/<size>x<size>/apps/<name>.png. Needs ImageMagick's `convert`.

usage: tools/icons/make_theme_icons.py source.png output-folder name
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_ico import png_of_size  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    source, output, name = sys.argv[1:]
    with tempfile.TemporaryDirectory() as folder:
        for size in SIZES:
            data = png_of_size(source, size, folder)
            target = os.path.join(output, f"{size}x{size}", "apps")
            os.makedirs(target, exist_ok=True)
            with open(os.path.join(target, f"{name}.png"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
