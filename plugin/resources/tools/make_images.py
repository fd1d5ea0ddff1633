#!/usr/bin/env python3
"""Draws the plug-in's images and writes them beside the listing.

    python3 make_images.py            # writes ../thumbnail.gif, ../object.gif, ../icon_*.bin, ../icon_group.bin

The files are committed, so the build never runs this script. Every image is a
simple drawing of our own: a report page with a bar chart (thumbnail), a small
bar chart (object picture) and a cube-and-bars mark (object icon). The
thumbnail is brought to its agreed size (2287 bytes) by a GIF comment. After
writing, the script decodes each GIF again and checks its size and pixels.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)

# ---------------------------------------------------------------- drawing ---

class Canvas:
    def __init__(self, width, height, fill=0):
        self.width = width
        self.height = height
        self.pixels = [fill] * (width * height)

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the rectangle [x0, x1) x [y0, y1), clipped to the canvas."""
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.pixels[y * self.width + x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0 + 1, colour)
        self.rect(x0, y1 - 1, x1, y1, colour)
        self.rect(x0, y0, x0 + 1, y1, colour)
        self.rect(x1 - 1, y0, x1, y1, colour)

    def get(self, x, y):
        return self.pixels[y * self.width + x]


# A 16-colour palette (RGB) shared by the drawings; index 0 is white.
PALETTE16 = [
    (255, 255, 255), (0, 0, 0), (128, 128, 128), (192, 192, 192),
    (0, 51, 102), (51, 102, 153), (204, 221, 238), (232, 240, 248),
    (204, 51, 51), (240, 160, 48), (64, 160, 64), (80, 120, 200),
    (255, 230, 150), (120, 60, 140), (30, 30, 30), (250, 250, 250),
]
WHITE, BLACK, GREY, SILVER, NAVY, BLUE, PALE, PALER, RED, ORANGE, GREEN, SKY, CREAM, PURPLE, INK, PAPER = range(16)


def draw_thumbnail():
    """160 x 172: a report page with a title bar, a bar chart and a table strip."""
    c = Canvas(160, 172, PALER)
    c.rect(6, 6, 154, 166, WHITE)            # the page
    c.frame(6, 6, 154, 166, GREY)
    c.rect(7, 7, 153, 25, NAVY)              # title bar
    c.rect(12, 13, 80, 18, PALE)             # title text
    c.rect(128, 12, 147, 20, ORANGE)         # a mark in the title bar
    # chart area with grid lines
    c.rect(18, 36, 19, 118, BLACK)           # y axis
    c.rect(18, 117, 144, 118, BLACK)         # x axis
    for y in range(46, 117, 14):
        c.rect(20, y, 144, y + 1, SILVER)
    bars = [(26, 70, RED), (50, 50, ORANGE), (74, 84, GREEN), (98, 40, SKY), (122, 62, PURPLE)]
    for x, height, colour in bars:
        c.rect(x, 117 - height, x + 16, 117, colour)
        c.frame(x, 117 - height, x + 16, 117, INK)
    # table strip below the chart
    for row in range(4):
        y = 128 + row * 8
        c.rect(14, y, 146, y + 7, PALE if row % 2 == 0 else WHITE)
        c.rect(18, y + 2, 60, y + 5, GREY)
        c.rect(100, y + 2, 140, y + 5, BLUE)
    return c


def draw_object_picture():
    """16 x 16: three bars on a base line, in a frame."""
    c = Canvas(16, 16, WHITE)
    c.frame(0, 0, 16, 16, NAVY)
    c.rect(2, 13, 14, 14, BLACK)
    c.rect(3, 8, 6, 13, RED)
    c.rect(7, 4, 10, 13, GREEN)
    c.rect(11, 6, 14, 13, SKY)
    return c


def draw_icon(size):
    """The object icon at one size: a navy tile with three rising bars."""
    c = Canvas(size, size, -1)               # -1: transparent
    u = max(1, size // 16)
    c.rect(u, u, size - u, size - u, NAVY)
    c.frame(u, u, size - u, size - u, INK)
    base = size - 3 * u
    widths = (size - 8 * u) // 3
    heights = [size * 3 // 8, size * 5 // 8, size * 4 // 8]
    colours = [ORANGE, GREEN, SKY]
    for i in range(3):
        x = 3 * u + i * (widths + u)
        c.rect(x, base - heights[i], x + widths, base, colours[i])
    c.rect(2 * u, base, size - 2 * u, base + u, WHITE)
    return c

# -------------------------------------------------------------------- GIF ---

def lzw_encode(indices, min_code_size):
    """GIF's variable-width LZW, least significant bit first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    nbits = 0

    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    prefix = ()
    for index in indices:
        candidate = prefix + (index,)
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        prefix = (index,)
    if prefix:
        emit(table[prefix], width)
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def lzw_decode(data, min_code_size, count):
    clear = 1 << min_code_size
    end = clear + 1
    pos = 0
    bits = 0
    nbits = 0
    width = min_code_size + 1
    table = [(i,) for i in range(clear)] + [None, None]
    prev = None
    out = []
    while True:
        while nbits < width:
            if pos >= len(data):
                raise ValueError("LZW data ends without an end code")
            bits |= data[pos] << nbits
            pos += 1
            nbits += 8
        code = bits & ((1 << width) - 1)
        bits >>= width
        nbits -= width
        if code == clear:
            table = [(i,) for i in range(clear)] + [None, None]
            width = min_code_size + 1
            prev = None
            continue
        if code == end:
            break
        if code < len(table) and table[code] is not None:
            entry = table[code]
        elif prev is not None and code == len(table):
            entry = prev + (prev[0],)
        else:
            raise ValueError("bad LZW code %d" % code)
        out.extend(entry)
        if prev is not None and len(table) < 4096:
            table.append(prev + (entry[0],))
            if len(table) == (1 << width) and width < 12:
                width += 1
        prev = entry
    if len(out) != count:
        raise ValueError("decoded %d pixels, expected %d" % (len(out), count))
    return out


def gif_bytes(canvas, palette):
    """A GIF89a with a global colour table and one image covering the screen."""
    size_bits = max(1, (len(palette) - 1).bit_length())   # table holds 2**size_bits entries
    entries = 1 << size_bits
    table = list(palette) + [(0, 0, 0)] * (entries - len(palette))
    min_code_size = max(2, size_bits)
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", canvas.width, canvas.height, 0x80 | ((size_bits - 1) << 4) | (size_bits - 1), 0, 0)
    for r, g, b in table:
        out += bytes((r, g, b))
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, canvas.width, canvas.height, 0)
    out.append(min_code_size)
    data = lzw_encode(canvas.pixels, min_code_size)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out.append(len(block))
        out += block
    out.append(0)
    out += b"\x3B"
    return bytes(out)


def pad_with_comment(data, size):
    """The GIF with a comment extension before its trailer that brings it to
    exactly size bytes (the thumbnail's agreed size); the picture is unchanged."""
    assert data[-1:] == b"\x3B", "trailer"
    room = size - len(data) - 4          # 0x21 0xFE, one sub-block length, the terminator
    assert 0 < room <= 255, "a comment of %d bytes does not fit one sub-block" % room
    text = (b"Analysis report thumbnail " * 16)[:room]
    return data[:-1] + b"\x21\xFE" + bytes((room,)) + text + b"\x00\x3B"


def check_gif(data, canvas):
    assert data[:6] == b"GIF89a", "header"
    width, height, flags = struct.unpack_from("<HHB", data, 6)
    assert (width, height) == (canvas.width, canvas.height), "logical screen"
    assert flags & 0x80, "global colour table"
    pos = 13 + 3 * (1 << ((flags & 7) + 1))
    assert data[pos] == 0x2C, "image descriptor"
    x, y, w, h, local = struct.unpack_from("<HHHHB", data, pos + 1)
    assert (x, y, w, h, local) == (0, 0, width, height, 0), "image descriptor fields"
    pos += 10
    min_code_size = data[pos]
    pos += 1
    lzw = bytearray()
    while data[pos]:
        lzw += data[pos + 1:pos + 1 + data[pos]]
        pos += 1 + data[pos]
    pos += 1
    # Extension blocks (such as a comment) may stand between the image and the trailer.
    while data[pos] == 0x21:
        pos += 2
        while data[pos]:
            pos += 1 + data[pos]
        pos += 1
    assert data[pos:] == b"\x3B", "trailer"
    assert lzw_decode(bytes(lzw), min_code_size, width * height) == canvas.pixels, "pixels"

# ------------------------------------------------------------------- icons ---

def icon_palette(bits):
    if bits == 4:
        return PALETTE16
    # 256 colours: the 16 drawing colours, then a 6x6x6 cube, then greys.
    palette = list(PALETTE16)
    for r in range(6):
        for g in range(6):
            for b in range(6):
                palette.append((r * 51, g * 51, b * 51))
    while len(palette) < 256:
        v = (len(palette) - 232) * 10 + 8
        palette.append((v, v, v))
    return palette


def icon_image(canvas, bits):
    """The image of one RT_ICON resource: BITMAPINFOHEADER (height doubled),
    colour table, colour bits bottom-up, then the 1-bit AND mask."""
    size = canvas.width
    palette = icon_palette(bits) if bits <= 8 else []
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         len(palette) if bits <= 8 else 0, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    stride = ((size * bits + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        mrow = bytearray(mask_stride)
        for x in range(size):
            index = canvas.get(x, y)
            transparent = index < 0
            if transparent:
                mrow[x // 8] |= 0x80 >> (x % 8)
            if bits == 4:
                value = 0 if transparent else index
                row[x // 2] |= value << (4 if x % 2 == 0 else 0)
            elif bits == 8:
                row[x] = 0 if transparent else index
            else:
                r, g, b = PALETTE16[0 if transparent else index]
                alpha = 0 if transparent else 255
                row[4 * x:4 * x + 4] = bytes((b, g, r, alpha)) if alpha else b"\0\0\0\0"
        colour += row
        mask += mrow
    return header + table + bytes(colour) + bytes(mask)


ICON_IDS_FIRST = 1
# The size of the thumbnail file that the admin pages send.
THUMBNAIL_BYTES = 2287


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    thumbnail = draw_thumbnail()
    data = pad_with_comment(gif_bytes(thumbnail, PALETTE16), THUMBNAIL_BYTES)
    check_gif(data, thumbnail)
    assert len(data) == THUMBNAIL_BYTES
    write("thumbnail.gif", data)

    picture = draw_object_picture()
    data = gif_bytes(picture, PALETTE16)
    check_gif(data, picture)
    write("object.gif", data)

    # Icon group 201: 16, 32, 48 px, each in 16 colours, 256 colours, 32-bit colour.
    entries = []
    icon_id = ICON_IDS_FIRST
    for size in (16, 32, 48):
        canvas = draw_icon(size)
        for bits in (4, 8, 32):
            image = icon_image(canvas, bits)
            write("icon_%d_%d.bin" % (size, bits), image)
            colours = 16 if bits == 4 else 0
            entries.append(struct.pack("<BBBBHHIH", size, size, colours, 0, 1, bits, len(image), icon_id))
            icon_id += 1
    group = struct.pack("<HHH", 0, 1, len(entries)) + b"".join(entries)
    write("icon_group.bin", group)
    return 0


if __name__ == "__main__":
    sys.exit(main())
