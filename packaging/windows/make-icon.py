#!/usr/bin/env python3
"""Makes streamdet.ico (16 to 256 pixels) from the program's icon, the SVG of the desktop entry.

    packaging/windows/make-icon.py packaging/io.github.streamdet.Streamdet.svg packaging/windows/streamdet.ico

The SVG uses only rectangles (rounded or not) and paths of straight segments (M, L, V), filled
or stroked, which this draws itself (4 x 4 samples a pixel): no drawing library is needed, and
the icon is made again whenever the SVG changes. The .ico holds 32-bit images, the 256-pixel
one as PNG, as Windows reads them.
"""
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4


def colour(text):
    text = text.strip()
    if text in ("none", ""):
        return None
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def in_rounded_rect(x, y, left, top, width, height, radius):
    if not (left <= x <= left + width and top <= y <= top + height):
        return False
    cx = min(max(x, left + radius), left + width - radius)
    cy = min(max(y, top + radius), top + height - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def near_segment(x, y, a, b, half_width, round_caps):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = ((x - ax) * dx + (y - ay) * dy) / length2 if length2 else 0.0
    if not round_caps and (t < 0 or t > 1):
        return False
    t = min(max(t, 0.0), 1.0)
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2


def segments(d):
    """The straight segments of a path of M, L and V commands (absolute)."""
    tokens = re.findall(r"[MLV]|-?[0-9.]+", d)
    result, point, i = [], (0.0, 0.0), 0
    while i < len(tokens):
        command = tokens[i]
        if command == "M":
            point = (float(tokens[i + 1]), float(tokens[i + 2]))
            i += 3
        elif command == "L":
            new = (float(tokens[i + 1]), float(tokens[i + 2]))
            result.append((point, new))
            point, i = new, i + 3
        elif command == "V":
            new = (point[0], float(tokens[i + 1]))
            result.append((point, new))
            point, i = new, i + 2
        else:
            raise ValueError("unsupported path command " + command)
    return result


def shapes(svg_path):
    """(inside(x, y), rgb) for every fill and stroke, in painting order."""
    root = ET.parse(svg_path).getroot()
    size = float(root.get("viewBox").split()[2])
    found = []

    def walk(element, inherited):
        style = dict(inherited)
        for key in ("fill", "stroke", "stroke-width", "stroke-linecap"):
            if element.get(key) is not None:
                style[key] = element.get(key)
        tag = element.tag.split("}")[-1]
        fill, stroke = colour(style.get("fill", "#000000")), colour(style.get("stroke", "none"))
        half = float(style.get("stroke-width", "1")) / 2
        if tag == "rect":
            x, y = float(element.get("x", 0)), float(element.get("y", 0))
            w, h = float(element.get("width")), float(element.get("height"))
            r = float(element.get("rx", 0))
            if fill:
                found.append((lambda px, py, x=x, y=y, w=w, h=h, r=r:
                              in_rounded_rect(px, py, x, y, w, h, r), fill))
            if stroke:
                found.append((lambda px, py, x=x, y=y, w=w, h=h, r=r, half=half:
                              in_rounded_rect(px, py, x - half, y - half, w + 2 * half,
                                              h + 2 * half, r + half) and
                              not in_rounded_rect(px, py, x + half, y + half, w - 2 * half,
                                                  h - 2 * half, max(r - half, 0)), stroke))
        elif tag == "path" and stroke:
            lines = segments(element.get("d"))
            round_caps = style.get("stroke-linecap") == "round"
            found.append((lambda px, py, lines=lines, half=half, round_caps=round_caps:
                          any(near_segment(px, py, a, b, half, round_caps) for a, b in lines),
                          stroke))
        for child in element:
            walk(child, style)

    walk(root, {})
    return size, found


def render(size, svg_size, found):
    """Rows of (r, g, b, a), top row first."""
    scale = svg_size / size
    rows = []
    for row in range(size):
        line = []
        for column in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (column + (sx + 0.5) / SAMPLES) * scale
                    y = (row + (sy + 0.5) / SAMPLES) * scale
                    rgb = None
                    for inside, shape_colour in found:
                        if inside(x, y):
                            rgb = shape_colour
                    if rgb:
                        total = [total[0] + rgb[0], total[1] + rgb[1], total[2] + rgb[2],
                                 total[3] + 1]
            covered = total[3]
            if covered:
                line.append(tuple(round(c / covered) for c in total[:3]) +
                            (round(255 * covered / SAMPLES ** 2),))
            else:
                line.append((0, 0, 0, 0))
        rows.append(line)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in line for c in pixel) for line in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """BITMAPINFOHEADER, bottom-up BGRA pixels and the (unused, all zero) AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for line in reversed(rows) for r, g, b, a in line)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)


def main(svg_path, ico_path):
    svg_size, found = shapes(svg_path)
    images = []
    for size in SIZES:
        rows = render(size, svg_size, found)
        images.append((size, png(rows) if size >= 256 else dib(rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    with open(ico_path, "wb") as out:
        out.write(directory + data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
