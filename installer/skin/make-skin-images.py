#!/usr/bin/env python3
"""Writes the installer's skin images and a resource script that names them.

  make-skin-images.py OUTPUT_DIR [--test]

The look is deliberately plain: flat colours with a darker border, one distinct colour per image
(so a state of a button can be told from another by one pixel), and the key colour magenta
RGB(255, 0, 255) in the corners of the images whose windows are shaped. No text. The backgrounds
and the buttons that carry captions take fills on which the texts drawn over them are readable:
the script checks a contrast of at least 4.5:1 (as WCAG measures it) for every caption colour on
every enabled state, against the text colour of the installer's configuration (config.xml). With
--test the script writes the test program's own images instead.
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
    172: (500, 381, 0),  # licence page background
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


# Fills of the images that text is drawn on. Buttons list normal, hover, pressed, disabled.
FILLS = {
    129: (238, 243, 250),  # wizard background: black labels, the licence link
    131: (232, 238, 247),  # cancel confirmation and language choice: black text
    172: (240, 244, 250),  # licence page background
    133: (222, 233, 247), 134: (236, 244, 253), 135: (204, 220, 240), 136: (226, 226, 226),
    151: (220, 234, 250), 152: (233, 243, 253), 150: (202, 219, 241), 149: (224, 224, 224),
    159: (224, 236, 249), 160: (238, 245, 252), 158: (207, 223, 242), 157: (228, 228, 228),
    155: (24, 92, 160), 156: (34, 104, 176), 154: (16, 78, 140), 153: (120, 130, 140),
}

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


def pixels(bid, width, height, radius):
    fill = colour(bid)
    border = tuple(c // 2 for c in fill)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            edge = x == 0 or y == 0 or x == width - 1 or y == height - 1
            row.append(border if edge else fill)
        rows.append(row)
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
