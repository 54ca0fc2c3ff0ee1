#!/usr/bin/env python3
"""Makes the web page's font: fresno as a WOFF2 file, each dot a square.

Usage: web_font.py ART_00_7F ART_80_FF CP437_TABLE OUT.woff2

The glyph art (tpal/fresno_art_*.inc: 256 glyphs of 16 rows of 8 dots, '#'
set, '.' clear) becomes outlines of 8 x 16 units of 64, so that at 16 px a
dot is one pixel square with its edges on pixel boundaries: nothing is
smoothed, and a cell of the page shows the glyph dot for dot. Each code is
reachable under its code page 437 character (formats/cp437_table.inc), as
the terminal display sends it; code 00h draws as the space it is sent as.
The advance is 8 px and the line 16 px (12 above the baseline, 4 below).
"""
import re
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.ttGlyphPen import TTGlyphPen

DOT = 64            # font units per dot: 1024 units per em, 16 dots
WIDTH, ROWS = 8, 16
BASELINE = 12       # rows above the baseline


def read_art(paths):
    """The 256 glyphs, each a list of 16 strings of 8 '#'/'.'."""
    rows = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            rows += re.findall(r'^\s*"([^"]*)",', f.read(), re.M)
    if len(rows) != 256 * ROWS or any(not re.fullmatch(r"[#.]{8}", r) for r in rows):
        sys.exit(f"web_font: {paths} do not hold 256 glyphs of 16 rows of 8 dots")
    return [rows[i * ROWS:(i + 1) * ROWS] for i in range(256)]


def read_cp437(path):
    """The Unicode character of each of the 256 codes."""
    with open(path, encoding="utf-8") as f:
        points = [int(v, 16) for v in re.findall(r"^\s*0x([0-9A-Fa-f]+),", f.read(), re.M)]
    if len(points) != 256:
        sys.exit(f"web_font: {path} does not hold 256 code points")
    return points


def outline(glyph):
    """One rectangle per run of set dots in a row, as a TrueType glyph."""
    pen = TTGlyphPen(None)
    for r, row in enumerate(glyph):
        top, bottom = (BASELINE - r) * DOT, (BASELINE - r - 1) * DOT
        c = 0
        while c < WIDTH:
            if row[c] != "#":
                c += 1
                continue
            start = c
            while c < WIDTH and row[c] == "#":
                c += 1
            # Clockwise, as TrueType fills.
            pen.moveTo((start * DOT, bottom))
            pen.lineTo((start * DOT, top))
            pen.lineTo((c * DOT, top))
            pen.lineTo((c * DOT, bottom))
            pen.closePath()
    return pen.glyph()


def left_edge(glyph):
    """The font units from the origin to the glyph's first dot (0 if none)."""
    columns = [row.index("#") for row in glyph if "#" in row]
    return min(columns) * DOT if columns else 0


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2])
    art = read_art(sys.argv[1:3])
    points = read_cp437(sys.argv[3])

    names = [".notdef"] + [f"code{c:02X}" for c in range(256)]
    glyphs = {".notdef": outline(["." * WIDTH] * ROWS)}
    cmap = {}
    for code in range(256):
        glyphs[names[code + 1]] = outline(art[code])
        point = points[code] if code else 0x20
        if code == 0x20 or point not in cmap:
            cmap[point] = names[code + 1]

    ascent, descent = BASELINE * DOT, (ROWS - BASELINE) * DOT
    fb = FontBuilder(ROWS * DOT, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    # The left side bearing is where each glyph's first dot is: rasterizers
    # place the outline by it.
    fb.setupHorizontalMetrics({name: (WIDTH * DOT, left_edge(art[i - 1]) if i else 0)
                               for i, name in enumerate(names)})
    fb.setupHorizontalHeader(ascent=ascent, descent=-descent, lineGap=0)
    fb.setupNameTable({"familyName": "fresno", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=-descent, sTypoLineGap=0,
                usWinAscent=ascent, usWinDescent=descent, fsSelection=0x40 | 0x80,
                xAvgCharWidth=WIDTH * DOT, version=4)
    fb.setupPost(isFixedPitch=1)
    # The same file from the same art, whenever it is made.
    fb.font["head"].created = fb.font["head"].modified = timestampFromString("Thu Jan  1 00:00:00 2026")
    fb.font.recalcTimestamp = False
    fb.font.flavor = "woff2"
    fb.save(sys.argv[4])


if __name__ == "__main__":
    main()
