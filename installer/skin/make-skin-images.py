#!/usr/bin/env python3
"""Writes the installer's skin images and a resource script that names them.

  make-skin-images.py OUTPUT_DIR [--test]

The look is deliberately plain: flat colours with a darker border, one distinct colour per image
(so a state of a button can be told from another by one pixel), and the key colour magenta
RGB(255, 0, 255) in the corners of the images whose windows are shaped. No text. The backgrounds
and the buttons that carry captions take fills on which the texts drawn over them are readable:
the script checks a contrast of at least 4.5:1 (as WCAG measures it) for every caption colour on
every enabled state, against the text colour of the installer's configuration (config.xml).
The images that carry no caption say what they are with a glyph: a tick in the ticked option box
and an empty box for the unticked one, a cross on the close button, a bar on the minimise button,
a folder on the browse button, an "i" or an "!" in the result images. Each glyph keeps a contrast
of at least 3:1 (the non-text contrast of WCAG) against the fill it is drawn on, in every state,
and so does the progress fill against its track.
With --test the script writes the test program's own images instead.
"""
import hashlib
import os
import re
import struct
import sys

MAGENTA = (255, 0, 255)

# id: (width, height, corner radius of the shaped corners, 0 = rectangular)
PRODUCT = {
    129: (500, 380, 8),  # wizard background
    131: (297, 163, 8),  # cancel confirmation background
    172: (500, 381, 0),  # licence page background; the page shows its top 380 rows
    161: (442, 10, 0),   # progress fill
    162: (442, 10, 0),   # progress background
    167: (302, 28, 0),   # frame of the path box
    168: (13, 13, 0),    # option / agreement ticked
    169: (13, 13, 0),    # option / agreement empty
    170: (32, 32, 0),    # result: failure
    171: (32, 32, 0),    # result: success
}
for first, size, radius in [
    (133, (66, 22), 3),    # wizard buttons 133-136
    (149, (284, 39), 4),   # install now 149-152
    (153, (122, 39), 4),   # installed 153-156
    (157, (82, 26), 3),    # agree 157-160
    (163, (29, 28), 3),    # browse 163-166
]:
    for i in range(4):
        PRODUCT[first + i] = (size[0], size[1], radius)
for bid in (138, 139, 140, 145, 141, 143, 144, 146):  # close and minimise caption buttons
    PRODUCT[bid] = (25, 22, 3)

# The test program's images: a popup background with magenta in its corner squares and one magenta
# pixel in the middle, which must stay painted.
TEST = {
    900: (200, 120, 6),
}
TEST_MIDDLE_KEY = (100, 60)

# Images taller than the window that shows them: the border is drawn around the part it shows.
SHOWN_HEIGHT = {
    172: 380,
}


# Fills of the images that text is drawn on. Buttons list normal, hover, pressed, disabled.
FILLS = {
    129: (238, 243, 250),  # wizard background: black labels, the licence link
    131: (232, 238, 247),  # cancel confirmation and language choice: black text
    172: (240, 244, 250),  # licence page background
    161: (38, 128, 62),    # progress fill, on the track below
    162: (218, 226, 236),  # progress track
    133: (222, 233, 247), 134: (236, 244, 253), 135: (204, 220, 240), 136: (226, 226, 226),
    151: (220, 234, 250), 152: (233, 243, 253), 150: (202, 219, 241), 149: (224, 224, 224),
    159: (224, 236, 249), 160: (238, 245, 252), 158: (207, 223, 242), 157: (228, 228, 228),
    155: (24, 92, 160), 156: (34, 104, 176), 154: (16, 78, 140), 153: (120, 130, 140),
}

# The images that carry a glyph instead of a caption: id -> (glyph, fill, ink). Buttons list
# normal, hover, pressed, disabled; the disabled states draw their glyph in grey.
PAGE = FILLS[129]  # what the option boxes and the result image lie on (the wizard background)
GLYPHS = {
    168: ("tick", (0, 95, 184), (255, 255, 255)),
    169: ("box", (255, 255, 255), (90, 96, 110)),
    170: ("exclamation", (196, 43, 28), (255, 255, 255)),
    171: ("info", (38, 104, 170), (255, 255, 255)),
    138: ("cross", (234, 239, 246), (51, 51, 51)),
    139: ("cross", (232, 17, 35), (255, 255, 255)),
    140: ("cross", (166, 20, 30), (255, 255, 255)),
    145: ("cross", (227, 227, 227), (112, 112, 112)),
    141: ("bar", (233, 239, 247), (51, 51, 51)),
    143: ("bar", (208, 224, 244), (20, 20, 20)),
    144: ("bar", (172, 196, 228), (0, 0, 0)),
    146: ("bar", (225, 225, 225), (112, 112, 112)),
    166: ("folder", (221, 232, 246), (92, 64, 8)),
    165: ("folder", (208, 230, 250), (92, 64, 8)),
    164: ("folder", (184, 208, 236), (92, 64, 8)),
    163: ("folder", (229, 229, 229), (112, 112, 112)),
}
FOLDER_BODY = (240, 190, 70)
FOLDER_BODY_DISABLED = (205, 205, 205)

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
CONFIGURED = "configured"  # the configuration's text colour

# Which caption colours each image carries (disabled states draw a fixed grey and are left out).
CAPTIONS = {
    129: (BLACK, CONFIGURED),  # page labels; the install page's licence link
    131: (BLACK,),
    172: (BLACK,),
    133: (BLACK, CONFIGURED), 134: (BLACK, CONFIGURED), 135: (BLACK, CONFIGURED),  # language, cancel
    151: (CONFIGURED,), 152: (CONFIGURED,), 150: (CONFIGURED,),  # install now
    159: (BLACK, CONFIGURED), 160: (BLACK, CONFIGURED), 158: (BLACK, CONFIGURED),  # agree, licence OK
    155: (WHITE,), 156: (WHITE,), 154: (WHITE,),  # installed, the finish button
}


def colour(bid):
    if bid in FILLS:
        return FILLS[bid]
    if bid in GLYPHS:
        return GLYPHS[bid][1]
    # Distinct per id, never the key colour (every channel stays within 40..219).
    return ((bid * 53) % 180 + 40, (bid * 97) % 180 + 40, (bid * 151) % 180 + 40)


def configured_colour():
    text = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "config.xml"), encoding="latin-1").read()
    return tuple(int(re.search(r"<%s>\s*(\d+)\s*</%s>" % (c, c), text).group(1)) for c in "RGB")


def luminance(rgb):
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def check_captions():
    configured = configured_colour()
    for bid, texts in sorted(CAPTIONS.items()):
        for text in texts:
            rgb = configured if text == CONFIGURED else text
            ratio = contrast(FILLS[bid], rgb)
            assert ratio >= 4.5, "text %s on image %d: contrast %.2f, below 4.5" % (rgb, bid, ratio)


def check_glyphs():
    for bid, (glyph, fill, ink) in sorted(GLYPHS.items()):
        ratio = contrast(fill, ink)
        assert ratio >= 3, "%s on image %d: contrast %.2f, below 3" % (glyph, bid, ratio)
    ratio = contrast(FILLS[161], FILLS[162])
    assert ratio >= 3, "progress fill on its track: contrast %.2f, below 3" % ratio
    # The option boxes must stand out from the page: the ticked box's fill, the empty box's edge.
    for bid in (168, 169):
        edge = GLYPHS[bid][1] if bid == 168 else GLYPHS[bid][2]
        ratio = contrast(edge, PAGE)
        assert ratio >= 3, "option box %d on the page: contrast %.2f, below 3" % (bid, ratio)


def stroke(rows, points, width, ink):
    """Every pixel whose centre lies within width / 2 of the polyline through points."""
    half = width / 2.0
    for y, row in enumerate(rows):
        for x in range(len(row)):
            px, py = x + 0.5, y + 0.5
            for (ax, ay), (bx, by) in zip(points, points[1:]):
                dx, dy = bx - ax, by - ay
                t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)))
                ex, ey = ax + t * dx - px, ay + t * dy - py
                if ex * ex + ey * ey <= half * half:
                    row[x] = ink
                    break


def block(rows, left, top, right, bottom, ink):
    """Fills the pixels from (left, top) up to, not including, (right, bottom)."""
    for y in range(top, bottom):
        for x in range(left, right):
            rows[y][x] = ink


def disc(rows, cx, cy, radius, ink):
    for y, row in enumerate(rows):
        for x in range(len(row)):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            if dx * dx + dy * dy <= radius * radius:
                row[x] = ink


def draw_glyph(rows, bid):
    glyph, fill, ink = GLYPHS[bid]
    width, height = len(rows[0]), len(rows)
    if glyph == "tick":
        stroke(rows, [(3.0, 6.5), (5.5, 9.0), (10.0, 4.0)], 2.2, ink)
    elif glyph == "cross":
        cx, cy, arm = width / 2.0, height / 2.0, 4.0
        stroke(rows, [(cx - arm, cy - arm), (cx + arm, cy + arm)], 1.7, ink)
        stroke(rows, [(cx + arm, cy - arm), (cx - arm, cy + arm)], 1.7, ink)
    elif glyph == "bar":
        block(rows, 8, 14, width - 8, 16, ink)
    elif glyph == "folder":
        body = FOLDER_BODY_DISABLED if bid == 163 else FOLDER_BODY
        block(rows, 6, 8, 13, 11, ink)    # the tab
        block(rows, 7, 9, 12, 11, body)
        block(rows, 6, 10, 23, 21, ink)   # the body
        block(rows, 7, 11, 22, 20, body)
        block(rows, 7, 12, 22, 13, ink)   # the fold between tab and front
    elif glyph in ("info", "exclamation"):
        # A round sign: the image's corners are key colour, so the window is round too.
        for row in rows:
            row[:] = [MAGENTA] * width
        disc(rows, width / 2.0, height / 2.0, 15.0, tuple(c * 2 // 3 for c in fill))
        disc(rows, width / 2.0, height / 2.0, 14.0, fill)
        if glyph == "info":
            block(rows, 14, 7, 18, 11, ink)
            block(rows, 14, 13, 18, 25, ink)
        else:
            block(rows, 14, 6, 18, 19, ink)
            block(rows, 14, 22, 18, 26, ink)


def pixels(bid, width, height, radius):
    fill = colour(bid)
    border = tuple(c // 2 for c in fill)
    shown = SHOWN_HEIGHT.get(bid, height)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            edge = x == 0 or y == 0 or x == width - 1 or y >= shown - 1
            row.append(border if edge else fill)
        rows.append(row)
    if bid in GLYPHS:
        if GLYPHS[bid][0] == "box":
            # The empty box's edge is its glyph: drawn in the glyph's ink, not the fill's shade.
            for y in range(height):
                for x in range(width):
                    if x == 0 or y == 0 or x == width - 1 or y == height - 1:
                        rows[y][x] = GLYPHS[bid][2]
        else:
            draw_glyph(rows, bid)
    if radius:
        for y in range(radius):
            for x in range(radius):
                dx = radius - x - 0.5
                dy = radius - y - 0.5
                if dx * dx + dy * dy > radius * radius:
                    rows[y][x] = MAGENTA
                    rows[y][width - 1 - x] = MAGENTA
                    rows[height - 1 - y][x] = MAGENTA
                    rows[height - 1 - y][width - 1 - x] = MAGENTA
    return rows


def bmp(rows):
    height = len(rows)
    width = len(rows[0])
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)) + header + data


def icon(size, fill):
    # One 32-bit image in BMP form: the header's height counts the XOR and the AND mask.
    xor = bytearray()
    for y in range(size):
        for x in range(size):
            edge = x == 0 or y == 0 or x == size - 1 or y == size - 1
            r, g, b = tuple(c // 2 for c in fill) if edge else fill
            xor += bytes((b, g, r, 255))
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image


def main():
    out = sys.argv[1]
    test = "--test" in sys.argv[2:]
    table = TEST if test else PRODUCT
    colours = [colour(b) for b in table]
    assert len(set(colours)) == len(colours), "two images share a colour"
    if not test:
        check_captions()
        check_glyphs()
    os.makedirs(out, exist_ok=True)
    lines = ["// Generated by make-skin-images.py at build time."]
    for bid in sorted(table):
        width, height, radius = table[bid]
        rows = pixels(bid, width, height, radius)
        if test and bid == 900:
            rows[TEST_MIDDLE_KEY[1]][TEST_MIDDLE_KEY[0]] = MAGENTA
        name = os.path.join(out, "skin%d.bmp" % bid)
        with open(name, "wb") as f:
            f.write(bmp(rows))
        lines.append('%d BITMAP "%s"' % (bid, name.replace("\\", "/")))
    if not test:
        name = os.path.join(out, "skin128.ico")
        with open(name, "wb") as f:
            f.write(icon(32, colour(128)))
        lines.append('128 ICON "%s"' % name.replace("\\", "/"))
    rc = os.path.join(out, "SkinTestImages.rc" if test else "SkinImages.rc")
    # The build sees only the resource script change, not the images it names: a digest of the
    # images makes the script change with them.
    digest = hashlib.sha256()
    for bid in sorted(table):
        with open(os.path.join(out, "skin%d.bmp" % bid), "rb") as f:
            digest.update(f.read())
    lines.insert(1, "// Images %s" % digest.hexdigest())
    text = "\n".join(lines) + "\n"
    # Rewritten only when it changes, so a rebuild does not relink for nothing.
    if not os.path.exists(rc) or open(rc).read() != text:
        with open(rc, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
