#!/usr/bin/env python3
"""Regenerates Cindral's binary resources from the designs kept in this file.

    python3 scripts/make-resources.py

Writes resources/HAND-M.CUR, resources/drag.ico, resources/icons/cindral.svg and the
hicolor PNGs. Needs only Python 3 and ImageMagick 6 (/usr/bin/convert): ImageMagick 6 writes
no cursor hot spot and this machine's has no SVG reader, so the cursor and icon files are
written here byte by byte and the icon PNGs are drawn from the same shapes as the SVG.
"""

import pathlib
import struct
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent
RES = ROOT / "resources"
CONVERT = "/usr/bin/convert"  # /usr/local/bin/convert may be a stand-in on build machines

# --- Windows icon and cursor files ------------------------------------------------------


def icon_file(rgba, size, hotspot=None):
    """One-image .ico (hotspot None) or .cur: a 32-bit BGRA bitmap plus its AND mask."""
    row_mask = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # bitmaps are stored bottom-up
        bits = bytearray(row_mask)
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            xor += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    kind = 1 if hotspot is None else 2
    planes_or_x, bits_or_y = (1, 32) if hotspot is None else hotspot
    directory = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, planes_or_x, bits_or_y, len(image), 6 + 16)
    return directory + entry + image


def rgba_from_art(art, size, origin, palette, shadow=None):
    rows = art.strip("\n").split("\n")
    px = bytearray(size * size * 4)

    def put(x, y, colour):
        if 0 <= x < size and 0 <= y < size:
            px[(y * size + x) * 4:(y * size + x) * 4 + 4] = bytes(colour)

    ox, oy = origin
    if shadow:
        for y, row in enumerate(rows):
            for x, c in enumerate(row):
                if c in palette:
                    put(ox + x + 1, oy + y + 1, shadow)
    for y, row in enumerate(rows):
        for x, c in enumerate(row):
            if c in palette:
                put(ox + x, oy + y, palette[c])
    return bytes(px)


# A pointing hand, drawn pixel by pixel so it stays crisp at 32 x 32.
HAND = r"""
.....##.............
....#oo#............
....#oo#............
....#oo#............
....#oo#............
....#oo###..........
....#oo#oo###.......
....#oo#oo#oo##.....
....#oo#oo#oo#o#....
.##.#oo#oo#oo#oo#...
#oo##oo#oo#oo#ooo#..
#ooo#oooooooooooo#..
.#oo#oooooooooooo#..
..#oooooooooooooo#..
..#oooooooooooooo#..
...#ooooooooooooo#..
...#oooooooooooo#...
....#ooooooooooo#...
....#oooooooooo#....
.....#ooooooooo#....
.....#ooooooooo#....
.....###########....
"""
HAND_ORIGIN = (6, 1)
HAND_HOTSPOT = (HAND_ORIGIN[0] + 5, HAND_ORIGIN[1])  # the tip of the index finger


def make_cursor():
    rgba = rgba_from_art(HAND, 32, HAND_ORIGIN, {"#": (0, 0, 0, 255), "o": (255, 255, 255, 255)},
                         shadow=(0, 0, 0, 70))
    (RES / "HAND-M.CUR").write_bytes(icon_file(rgba, 32, HAND_HOTSPOT))


# --- Drawing with ImageMagick -----------------------------------------------------------


def render(mvg, size, supersample=1):
    """Raw RGBA bytes of an MVG drawing made for a size x size canvas."""
    big = size * supersample
    draw = f"push graphic-context scale {supersample},{supersample} {mvg} pop graphic-context"
    cmd = [CONVERT, "-size", f"{big}x{big}", "xc:none", "-draw", draw]
    if supersample > 1:
        cmd += ["-filter", "Box", "-resize", f"{size}x{size}"]
    return subprocess.run(cmd + ["-depth", "8", "RGBA:-"], check=True, capture_output=True).stdout


def write_png(rgba, size, path):
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([CONVERT, "-size", f"{size}x{size}", "-depth", "8", "RGBA:-",
                    "-define", "png:exclude-chunks=date,time", "-strip", f"PNG32:{path}"],
                   input=rgba, check=True)


# A document with an up-and-down arrow: the list's pointer while an item is dragged.
DRAG = """
fill '#00000028' stroke none path 'M 5 4 L 18 4 L 24 10 L 24 30 L 5 30 Z'
fill white stroke '#3b4a5c' stroke-width 1 path 'M 4.5 2.5 L 17.5 2.5 L 22.5 7.5 L 22.5 28.5 L 4.5 28.5 Z'
fill '#dfe6ee' path 'M 17.5 2.5 L 17.5 7.5 L 22.5 7.5 Z'
fill '#9aa8b8' stroke none
rectangle 7 10 15 11 rectangle 7 14 14 15 rectangle 7 18 15 19 rectangle 7 22 13 23
fill '#1f6fd1' stroke white stroke-width 1.5 stroke-linejoin round
path 'M 24 3 L 30 10 L 26.2 10 L 26.2 22 L 30 22 L 24 29 L 18 22 L 21.8 22 L 21.8 10 L 18 10 Z'
stroke none path 'M 24 3 L 30 10 L 26.2 10 L 26.2 22 L 30 22 L 24 29 L 18 22 L 21.8 22 L 21.8 10 L 18 10 Z'
"""


def make_drag_icon():
    (RES / "drag.ico").write_bytes(icon_file(render(DRAG, 32), 32))


# --- Application icon --------------------------------------------------------------------
# One design, written out as SVG and drawn with ImageMagick for the PNGs: a table sheet whose
# comma is being swept off to the right. Shapes marked with a minimum size are details left
# out of the small PNGs, where they would only blur.

COMMA = "M 26 0 C 26 28 12 46 -12 57 L -18 47 C -2 39 6 30 6 25.3 A 26 26 0 1 1 26 0 Z"


def comma_at(cx, cy, scale):
    """The comma path moved to (cx, cy) and scaled, so the SVG needs no transforms."""
    out = []
    tokens = COMMA.split()
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t.isalpha():
            out.append(t)
            i += 1
            n = {"M": 2, "L": 2, "C": 6, "A": 7, "Z": 0}[t]
            if t == "A":
                rx, ry, rot, large, sweep, x, y = (float(v) for v in tokens[i:i + 7])
                out += [f"{rx * scale:g}", f"{ry * scale:g}", f"{rot:g}", f"{large:g}", f"{sweep:g}",
                        f"{cx + x * scale:g}", f"{cy + y * scale:g}"]
            else:
                vals = [float(v) for v in tokens[i:i + n]]
                for j in range(0, n, 2):
                    out += [f"{cx + vals[j] * scale:g}", f"{cy + vals[j + 1] * scale:g}"]
            i += n
    return " ".join(out)


SHEET = "M 44 20 L 160 20 L 212 72 L 212 224 Q 212 236 200 236 L 44 236 Q 32 236 32 224 L 32 32 Q 32 20 44 20 Z"
FOLD = "M 160 20 L 160 60 Q 160 72 172 72 L 212 72 Z"

# (kind, geometry, fill, stroke, stroke width, minimum PNG size; a negative one is the size the
# shape is drawn below, for the few shapes that small PNGs draw bolder)
ICON = [
    ("path", "M 40 30 L 166 30 L 220 84 L 220 240 L 40 240 Z", "#0f2a4a26", None, 0, 48),
    ("path", SHEET, "#ffffff", "#5b6b80", 8, 0),
    ("path", FOLD, "#dbe3ee", "#5b6b80", 8, 0),
    ("rect", (40, 84, 204, 112), "#2f6fd1", None, 0, 0),
    ("rect", (40, 128, 204, 134), "#c9d4e3", None, 0, 24),
    ("rect", (40, 160, 204, 166), "#c9d4e3", None, 0, 24),
    ("rect", (40, 192, 204, 198), "#c9d4e3", None, 0, 24),
    ("rect", (92, 84, 98, 228), "#c9d4e3", None, 0, 32),
    ("rect", (92, 84, 98, 112), "#ffffff80", None, 0, 32),
    ("path", "M 104 150 L 146 150", None, "#f5a04a", 9, 32),
    ("path", "M 84 168 L 140 168", None, "#f5a04a", 9, 48),
    ("path", "M 108 186 L 146 186", None, "#f5a04a", 9, 32),
    ("path", comma_at(178, 166, 1.15), "#e8731a", "#ffffff", 8, 32),
    ("path", comma_at(176, 164, 1.35), "#e8731a", None, 0, -32),
]


def svg_colour(colour):
    """SVG 1.1 wants the opacity apart from the colour."""
    if colour and len(colour) == 9:
        return colour[:7], int(colour[7:], 16) / 255
    return colour, 1.0


def icon_svg():
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
             "  <title>Cindral</title>"]
    for kind, geometry, fill, stroke, width, min_size in ICON:
        if min_size < 0:
            continue
        attrs = []
        fill_rgb, fill_alpha = svg_colour(fill) if fill else ("none", 1.0)
        attrs.append(f'fill="{fill_rgb}"')
        if fill_alpha < 1:
            attrs.append(f'fill-opacity="{fill_alpha:.3g}"')
        if stroke:
            attrs.append(f'stroke="{stroke}" stroke-width="{width}" stroke-linejoin="round" stroke-linecap="round"')
        if kind == "rect":
            x0, y0, x1, y1 = geometry
            shape = f'<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}"'
        else:
            shape = f'<path d="{geometry}"'
        parts.append(f"  {shape} {' '.join(attrs)}/>")
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def icon_mvg(size):
    out = [f"scale {size / 256:g},{size / 256:g} stroke-linejoin round stroke-linecap round"]
    for kind, geometry, fill, stroke, width, min_size in ICON:
        if size < min_size or (min_size < 0 and size >= -min_size):
            continue
        if stroke and fill:
            width = max(width, 1.6 * 256 / size)  # outlines thinner than a pixel only blur
        out.append(f"fill '{fill or 'none'}' stroke '{stroke or 'none'}' stroke-width {width or 0}")
        if kind == "rect":
            x0, y0, x1, y1 = geometry
            out.append(f"rectangle {x0},{y0} {x1},{y1}")
        else:
            out.append(f"path '{geometry}'")
    return " ".join(out)


ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def make_app_icon():
    (RES / "icons").mkdir(parents=True, exist_ok=True)
    (RES / "icons" / "cindral.svg").write_text(icon_svg())
    for size in ICON_SIZES:
        rgba = render(icon_mvg(size), size, supersample=4)
        write_png(rgba, size, RES / "icons" / "hicolor" / f"{size}x{size}" / "apps" / "cindral.png")


def make_skin_arrows():
    """The drop-down arrows of the skin's replacement lists, enabled and disabled."""
    for name, colour in (("down-arrow.png", "#52606d"), ("down-arrow-disabled.png", "#b8c1cc")):
        subprocess.run([CONVERT, "-size", "9x5", "xc:none", "-fill", colour,
                        "-draw", "polygon 0,0 8,0 4,4",
                        "-define", "png:exclude-chunks=date,time", "-strip",
                        f"PNG32:{RES / 'x' / name}"], check=True)


if __name__ == "__main__":
    make_cursor()
    make_drag_icon()
    make_app_icon()
    make_skin_arrows()
