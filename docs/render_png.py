#!/usr/bin/env python3
"""Renders screen dumps of capture_screens as PNG pictures.

Each dump holds a line "cursor COLUMN ROW" and 25 rows of 80 cells, four hex
digits a cell: the code page 437 character and the DOS attribute byte. The
cells are drawn with an 8x16 PSF console font in the 16 colours of the PC's
colour text screen; a blinking cell is drawn in its colours as they stand, and
the cursor as the PC's underline.

Usage: render_png.py FONT.psf[.gz] OUTPUT_DIR DUMP...
"""

import gzip
import os
import struct
import sys
import zlib

# The PC's 16 text colours, in DOS order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]

# Code page 437 as Unicode, the graphic forms of 0x01-0x1F and 0x7F included.
CP437 = (
    "\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╫╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0"
)
assert len(CP437) == 256

# Glyphs a font may lack, and the look-alikes to use instead.
FALLBACKS = {
    "►": "▶", "◄": "◀", "▬": "▮", "∟": "└", "⌂": "△", "₧": "P", "⌐": "¬",
    "ß": "β", "µ": "μ", "∙": "·", "\u00a0": " ", "\u0000": " ",
}

COLUMNS, ROWS = 80, 25


def load_font(path):
    """Returns (width, height, glyph bitmaps, map from character to glyph)."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    unicode_map = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        width, row_bytes, offset = 8, 1, 4
        glyphs = [data[offset + i * height: offset + (i + 1) * height] for i in range(count)]
        table = offset + count * height
        if mode & 6:
            pos = table
            for glyph in range(count):
                while True:
                    (code,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if code == 0xFFFF:
                        break
                    if code == 0xFFFE:  # sequences follow; single characters only
                        while struct.unpack_from("<H", data, pos)[0] != 0xFFFF:
                            pos += 2
                        continue
                    unicode_map.setdefault(chr(code), glyph)
    elif data[:4] == b"\x72\xb5\x4a\x86":
        _, header, flags, count, size, height, width = struct.unpack_from("<7I", data, 4)
        row_bytes = (width + 7) // 8
        glyphs = [data[header + i * size: header + (i + 1) * size] for i in range(count)]
        if flags & 1:
            pos = header + count * size
            for glyph in range(count):
                end = data.index(b"\xff", pos)
                entry = data[pos:end]
                pos = end + 1
                singles = entry.split(b"\xfe")[0].decode("utf-8")
                for ch in singles:
                    unicode_map.setdefault(ch, glyph)
    else:
        raise SystemExit(f"{path}: not a PSF font")
    if not unicode_map:  # a font without a table is taken to be in code page 437 order
        unicode_map = {ch: i for i, ch in enumerate(CP437)}
    if width != 8 or row_bytes != 1:
        raise SystemExit(f"{path}: an 8-pixel-wide font is needed, this one is {width} wide")
    return width, height, glyphs, unicode_map


def glyph_for(code, glyphs, unicode_map):
    """The bitmap of a code page 437 character; an empty one when the font lacks it."""
    ch = CP437[code]
    for candidate in (ch, FALLBACKS.get(ch)):
        if candidate is not None and candidate in unicode_map:
            return glyphs[unicode_map[candidate]]
    sys.stderr.write(f"render_png: no glyph for 0x{code:02x} ({ch!r}); drawn blank\n")
    return b"\x00" * len(glyphs[0])


def read_dump(path):
    """Returns (cursor column, cursor row, rows of (char, attribute) cells)."""
    with open(path) as f:
        lines = f.read().split("\n")
    header = lines[0].split()
    if header[0] != "cursor":
        raise SystemExit(f"{path}: not a screen dump")
    column, row = int(header[1]), int(header[2])
    cells = []
    for line in lines[1:1 + ROWS]:
        if len(line) != COLUMNS * 4:
            raise SystemExit(f"{path}: a row of {len(line)} digits, {COLUMNS * 4} expected")
        cells.append([(int(line[i:i + 2], 16), int(line[i + 2:i + 4], 16)) for i in range(0, len(line), 4)])
    if len(cells) != ROWS:
        raise SystemExit(f"{path}: {len(cells)} rows, {ROWS} expected")
    return column, row, cells


def render(dump, font):
    """The picture as rows of palette indices."""
    width, height, glyphs, unicode_map = font
    cursor_column, cursor_row, cells = read_dump(dump)
    pixels = []
    for r, row in enumerate(cells):
        bitmaps = [glyph_for(ch, glyphs, unicode_map) for ch, _ in row]
        for y in range(height):
            line = bytearray()
            for c, (ch, attribute) in enumerate(row):
                fg, bg = attribute & 0x0F, (attribute >> 4) & 0x07
                bits = bitmaps[c][y]
                if r + 1 == cursor_row and c + 1 == cursor_column and y >= height - 3 and y < height - 1:
                    bits = 0xFF  # the PC's underline cursor, two scan lines
                for x in range(width):
                    line.append(fg if bits & (0x80 >> x) else bg)
            pixels.append(bytes(line))
    return pixels


def write_png(path, pixels, scale):
    """Writes an 8-bit palette PNG, each pixel scale x scale."""
    rows = []
    for line in pixels:
        wide = bytes(b for b in line for _ in range(scale))
        rows.extend([wide] * scale)
    width, height = len(rows[0]), len(rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(rgb) for rgb in PALETTE))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main(argv):
    scale = 1
    if len(argv) > 1 and argv[1].startswith("--scale="):
        scale = int(argv[1].split("=", 1)[1])
        argv = argv[:1] + argv[2:]
    if len(argv) < 4:
        raise SystemExit(__doc__)
    font = load_font(argv[1])
    out = argv[2]
    os.makedirs(out, exist_ok=True)
    for dump in argv[3:]:
        name = os.path.splitext(os.path.basename(dump))[0] + ".png"
        write_png(os.path.join(out, name), render(dump, font), scale)
        print(f"rendered {os.path.join(out, name)}")


if __name__ == "__main__":
    main(sys.argv)
