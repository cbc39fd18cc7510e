#!/usr/bin/env python3
"""Renders the application icons in icons/ from the page's brand mark.

The brand mark is already drawn on a dark rounded square, so each icon is the mark at full size:
opaque everywhere but the rounded corners. Needs rsvg-convert (Debian librsvg2-bin).
Run from anywhere; the rendered files are committed, the build does not run this.
"""

import struct
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MARK = ROOT / "web" / "public" / "brand-mark.svg"
OUT = ROOT / "icons"

PNG_FILES = {"32x32.png": 32, "64x64.png": 64, "128x128.png": 128,
             "128x128@2x.png": 256, "icon.png": 512}
# The Windows icon group takes the images in this order; the first is the default window icon.
ICO_SIZES = [32, 16, 24, 48, 64, 256]
ICNS_TYPES = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
              (b"ic09", 512)]


def render(size: int) -> bytes:
    png = subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size),
                          "--format", "png", str(MARK)], check=True, capture_output=True).stdout
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", png[16:29])
    if (width, height, depth, colour, interlace) != (size, size, 8, 6, 0):
        sys.exit(f"rsvg-convert gave {width}x{height}, depth {depth}, colour type {colour}, "
                 f"interlace {interlace}; wanted {size}x{size} 8-bit RGBA, not interlaced")
    return png


def ico(images: list[tuple[int, bytes]]) -> bytes:
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        dimension = 0 if size == 256 else size  # 0 stands for 256 in the directory
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        data += png
    return header + entries + data


def icns(images: list[tuple[bytes, bytes]]) -> bytes:
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main() -> None:
    if not MARK.is_file():
        sys.exit(f"missing {MARK}")
    OUT.mkdir(exist_ok=True)
    cache: dict[int, bytes] = {}

    def image(size: int) -> bytes:
        if size not in cache:
            cache[size] = render(size)
        return cache[size]

    for name, size in PNG_FILES.items():
        (OUT / name).write_bytes(image(size))
    (OUT / "icon.ico").write_bytes(ico([(size, image(size)) for size in ICO_SIZES]))
    (OUT / "icon.icns").write_bytes(icns([(kind, image(size)) for kind, size in ICNS_TYPES]))


if __name__ == "__main__":
    main()
