#!/usr/bin/env python3
"""Draws the pictures of the main window's title bar, side bar, QR page, of
the transfer page's bar, veil and rows, and of the settings window's tabs
and About pane.

Writes the SVG sources under app/assets (run from the repository root):
  app/assets/svg/*.svg                 shown as they are
  app/assets/png-src/pngs/*.svg        rendered to PNG at build time
  app/assets/png-src/json/images/*.svg rendered to PNG at build time
  app/assets/json/data.json            the QR placeholder's loading animation
                                       (shape layers, keyframes with "s"/"e"
                                       and a closing {"t": n}, as Qt Lottie 6.4
                                       plays them)
  app/assets/images/*_dark.png         the dark chat bubbles: the light ones
                                       (hand-made 9-patch pictures, read here)
                                       with their two colours replaced
A picture shown on the dark bars or the dark transfer page has a variant
named <name>_dark beside it, drawn by the same function in the dark colours;
the views pick it while the window's theme is dark.
The pictures are plain geometry; edit the numbers here and run it again.
"""
import json
import math
import os
import random
import struct
import zlib

ACCENT = "#2F7BF6"
ACCENT_SOFT = "#E3EDFE"
GREY = "#6B7280"
LIGHT = "#D5DAE1"
WARN = "#F08A24"
FINDER = "#8DB4F8"

# The dark look: light grey and a lighter blue that read on the dark bars
# (#26292E, #2B2E34), a muted blue ground for the selected tab's picture.
GREY_DARK = "#B4BAC4"
ACCENT_DARK = "#7CB0FF"
ACCENT_SOFT_DARK = "#34496F"

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "app", "assets")


def write(rel, text):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def svg(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n'
            + body + "\n</svg>\n")


def stroke(colour, width=1.6):
    return f'fill="none" stroke="{colour}" stroke-width="{width}" stroke-linecap="round" stroke-linejoin="round"'


# --- title bar -----------------------------------------------------------------

def logo(word_colour):
    mark = (f'<rect x="0" y="0" width="26" height="26" rx="7" fill="{ACCENT}"/>\n'
            f'<path d="M7 10 H17 M14 7 L17 10 L14 13" {stroke("#FFFFFF", 2)}/>\n'
            f'<path d="M19 16 H9 M12 13 L9 16 L12 19" {stroke("#FFFFFF", 2)}/>\n')
    word = (f'<text x="34" y="19.5" font-family="DejaVu Sans, Arial, sans-serif" font-size="17" '
            f'font-weight="bold" fill="{word_colour}">Pellandor</text>')
    return svg(131, 26, mark + word)


def gear(colour):
    teeth, r_out, r_in = 8, 9.0, 7.0
    points = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4) - math.pi / 2
        r = r_out if (i % 4) in (1, 2) else r_in
        points.append(f"{12 + r * math.cos(a):.2f},{12 + r * math.sin(a):.2f}")
    body = (f'<polygon points="{" ".join(points)}" {stroke(colour, 1.5)}/>\n'
            f'<circle cx="12" cy="12" r="3" {stroke(colour, 1.5)}/>')
    return svg(24, 24, body)


def globe(colour):
    body = (f'<circle cx="12" cy="12" r="9" {stroke(colour)}/>\n'
            f'<ellipse cx="12" cy="12" rx="4" ry="9" {stroke(colour)}/>\n'
            f'<path d="M3.5 9 H20.5 M3.5 15 H20.5" {stroke(colour)}/>')
    return svg(24, 24, body)


def close_icon(colour):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="30" height="30" viewBox="0 0 30 30">\n'
            f'  <path d="M10 10 L20 20 M20 10 L10 20" fill="none" stroke="{colour.lower()}" stroke-width="1.8" '
            'stroke-linecap="round"/>\n</svg>\n')


def window_icons():
    for suffix, grey in (("", GREY), ("_dark", GREY_DARK)):
        write(f"svg/icon_bar_website{suffix}.svg", globe(grey))
        write(f"svg/icon_head_set{suffix}.svg", gear(grey))
        write(f"svg/icon_head_minimize{suffix}.svg", svg(24, 24, f'<path d="M6 12.5 H18" {stroke(grey)}/>'))
        write(f"svg/icon_head_max{suffix}.svg",
              svg(24, 24, f'<rect x="6" y="6" width="12" height="12" rx="1.5" {stroke(grey)}/>'))
        write(f"svg/icon_head_shrink{suffix}.svg", svg(24, 24,
              f'<rect x="6" y="9" width="9" height="9" rx="1.5" {stroke(grey)}/>\n'
              f'<path d="M9 6.5 Q9 6 9.5 6 H17.5 Q18 6 18 6.5 V14.5 Q18 15 17.5 15" {stroke(grey)}/>'))
        write(f"svg/icon_head_close{suffix}.svg", close_icon(grey))
    write("svg/logo_home.svg", logo(ACCENT))
    write("svg/logo_home_dark.svg", logo(ACCENT_DARK))


# --- side bar -------------------------------------------------------------------

def scan(colour, soft):
    bg = f'<rect x="3" y="3" width="30" height="30" rx="8" fill="{soft}"/>\n' if soft else ""
    corners = ("M9 14 V10 Q9 9 10 9 H14 M22 9 H26 Q27 9 27 10 V14 "
               "M27 22 V26 Q27 27 26 27 H22 M14 27 H10 Q9 27 9 26 V22")
    body = (bg + f'<path d="{corners}" {stroke(colour, 2)}/>\n'
            f'<path d="M12 18 H24" {stroke(colour, 2)}/>')
    return svg(36, 36, body)


def video_download(colour, soft):
    bg = f'<rect x="3" y="3" width="30" height="30" rx="8" fill="{soft}"/>\n' if soft else ""
    body = (bg + f'<rect x="7" y="9" width="22" height="16" rx="3" {stroke(colour, 2)}/>\n'
            f'<path d="M15.5 13.5 L21 17 L15.5 20.5 Z" fill="{colour}" stroke="{colour}" stroke-width="1" '
            f'stroke-linejoin="round"/>\n'
            f'<path d="M11 29 H25" {stroke(colour, 2)}/>')
    return svg(36, 36, body)


def backup(colour, soft):
    bg = f'<rect x="3" y="3" width="30" height="30" rx="8" fill="{soft}"/>\n' if soft else ""
    body = (bg + f'<path d="M8 14 H28 V26 Q28 28 26 28 H10 Q8 28 8 26 Z" {stroke(colour, 2)}/>\n'
            f'<path d="M7 9 Q7 8 8 8 H28 Q29 8 29 9 V14 H7 Z" {stroke(colour, 2)}/>\n'
            f'<path d="M18 25 V18 M15 21 L18 18 L21 21" {stroke(colour, 2)}/>')
    return svg(36, 36, body)


def app_phone(colour, soft):
    body = (f'<circle cx="20" cy="20" r="19" fill="{soft}"/>\n'
            f'<rect x="13" y="7" width="14" height="26" rx="3" {stroke(colour, 2)}/>\n'
            f'<path d="M18 29.5 H22" {stroke(colour, 2)}/>\n'
            f'<path d="M20 12 V22 M16.5 18.5 L20 22 L23.5 18.5" {stroke(colour, 2)}/>')
    return svg(40, 40, body)


def side_bar():
    looks = (("", GREY, ACCENT, ACCENT_SOFT), ("_dark", GREY_DARK, ACCENT_DARK, ACCENT_SOFT_DARK))
    for suffix, grey, accent, soft in looks:
        for name, draw in (("scan", scan), ("download", video_download)):
            write(f"png-src/pngs/icon_left_{name}{suffix}.svg", draw(grey, None))
            write(f"png-src/pngs/left_{name}_hover{suffix}.svg", draw(accent, soft))
        write(f"png-src/pngs/icon_backup_download{suffix}.svg", backup(grey, None))
        write(f"png-src/pngs/left_backup_hover{suffix}.svg", backup(accent, soft))
        write(f"svg/icon_left_dowload{suffix}.svg", app_phone(accent, soft))


# --- settings window --------------------------------------------------------------

def sliders(colour, soft):
    bg = f'<rect x="3" y="3" width="30" height="30" rx="8" fill="{soft}"/>\n' if soft else ""
    rows = ((12, 14), (18, 22), (24, 16))  # (y, x of the knob)
    lines = " ".join(f"M9 {y} H{x - 3} M{x + 3} {y} H27" for y, x in rows)
    knobs = "\n".join(f'<circle cx="{x}" cy="{y}" r="2.6" {stroke(colour, 2)}/>' for y, x in rows)
    return svg(36, 36, bg + f'<path d="{lines}" {stroke(colour, 2)}/>\n' + knobs)


def about(colour, soft):
    bg = f'<rect x="3" y="3" width="30" height="30" rx="8" fill="{soft}"/>\n' if soft else ""
    body = (bg + f'<circle cx="18" cy="18" r="9.5" {stroke(colour, 2)}/>\n'
            f'<path d="M18 17 V23" {stroke(colour, 2.2)}/>\n'
            f'<circle cx="18" cy="13.2" r="1.4" fill="{colour}"/>')
    return svg(36, 36, body)


def about_logo(dark):
    # The product's mark, large: the two arrows of the title bar's logo. On
    # the dark page a faint light rim keeps its edge from sinking in.
    rim = ' stroke="#FFFFFF" stroke-opacity="0.18" stroke-width="1.5"' if dark else ""
    body = ('<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">'
            f'<stop offset="0" stop-color="#4C90FA"/><stop offset="1" stop-color="{ACCENT}"/>'
            '</linearGradient></defs>\n'
            f'<rect x="4" y="4" width="92" height="92" rx="24" fill="url(#g)"{rim}/>\n'
            f'<path d="M28 40 H66 M56 29 L67 40 L56 51" {stroke("#FFFFFF", 7)}/>\n'
            f'<path d="M72 62 H34 M44 51 L33 62 L44 73" {stroke("#FFFFFF", 7)}/>')
    return svg(100, 100, body)


def share_word(colour):
    body = (f'<text x="65.5" y="16" text-anchor="middle" font-family="DejaVu Sans, Arial, sans-serif" '
            f'font-size="17" font-weight="bold" letter-spacing="0.5" fill="{colour}">Pellandor</text>')
    return svg(131, 20, body)


def settings_window():
    looks = (("", GREY, ACCENT, ACCENT_SOFT), ("_dark", GREY_DARK, ACCENT_DARK, ACCENT_SOFT_DARK))
    for suffix, grey, accent, soft in looks:
        write(f"png-src/pngs/icon_left_set{suffix}.svg", sliders(grey, None))
        write(f"png-src/pngs/left_set_hover{suffix}.svg", sliders(accent, soft))
        write(f"png-src/pngs/icon_left_about{suffix}.svg", about(grey, None))
        write(f"png-src/pngs/left_about_hover{suffix}.svg", about(accent, soft))
        write(f"svg/logo_me_about{suffix}.svg", about_logo(suffix == "_dark"))
    write("svg/icon_share_logo.svg", share_word("#1F2329"))
    write("svg/icon_share_logo_dark.svg", share_word("#ECEEF1"))


# --- QR page ---------------------------------------------------------------------

GRID = 25  # modules of the placeholder's pattern
ORIGIN = 20  # pixels of white around it in the 216 square
CELL = 7     # pixels per module: 25 * 7 = 175 (+ 2 * 20 = 215)


def pattern():
    """The placeholder's fixed module pattern: finder squares in three
    corners, a seeded scatter elsewhere (it only has to look like a code)."""
    rng = random.Random(20240611)
    cells = []
    for y in range(GRID):
        for x in range(GRID):
            in_finder = any(fx <= x < fx + 8 and fy <= y < fy + 8
                            for fx, fy in ((0, 0), (GRID - 8, 0), (0, GRID - 8)))
            if not in_finder and rng.random() < 0.45:
                cells.append((x, y))
    return cells


FINDERS = ((0, 0), (GRID - 7, 0), (0, GRID - 7))


def placeholder_svg():
    body = ['<rect x="0" y="0" width="216" height="216" fill="#FFFFFF"/>']
    for x, y in pattern():
        body.append(f'<rect x="{ORIGIN + x * CELL}" y="{ORIGIN + y * CELL}" width="{CELL}" height="{CELL}" '
                    f'fill="{LIGHT}"/>')
    for fx, fy in FINDERS:
        px, py = ORIGIN + fx * CELL, ORIGIN + fy * CELL
        body.append(f'<rect x="{px + CELL / 2}" y="{py + CELL / 2}" width="{6 * CELL}" height="{6 * CELL}" '
                    f'rx="6" fill="none" stroke="{LIGHT}" stroke-width="{CELL}"/>')
        body.append(f'<rect x="{px + 2 * CELL}" y="{py + 2 * CELL}" width="{3 * CELL}" height="{3 * CELL}" '
                    f'rx="3" fill="{LIGHT}"/>')
    return svg(216, 216, "\n".join(body))


def reload_icon():
    c, r = 36.5, 17.0
    start, end = math.radians(-50), math.radians(235)  # clockwise from start to end
    sx, sy = c + r * math.cos(start), c + r * math.sin(start)
    ex, ey = c + r * math.cos(end), c + r * math.sin(end)
    arc = f"M{sx:.2f} {sy:.2f} A{r} {r} 0 1 1 {ex:.2f} {ey:.2f}"
    # a filled arrowhead at the end of the arc, pointing along it
    tx, ty = -math.sin(end), math.cos(end)  # direction of travel
    nx, ny = -ty, tx
    tip = (ex + 6 * tx, ey + 6 * ty)
    left = (ex - 3 * tx + 7 * nx, ey - 3 * ty + 7 * ny)
    right = (ex - 3 * tx - 7 * nx, ey - 3 * ty - 7 * ny)
    head = " ".join(f"{x:.2f},{y:.2f}" for x, y in (tip, left, right))
    body = (f'<circle cx="{c}" cy="{c}" r="36" fill="{ACCENT}"/>\n'
            f'<path d="{arc}" {stroke("#FFFFFF", 5)}/>\n'
            f'<polygon points="{head}" fill="#FFFFFF" stroke="#FFFFFF" stroke-width="2" stroke-linejoin="round"/>')
    return svg(73, 73, body)


def wifi(colour):
    body = (f'<path d="M2 6.5 Q8 1.5 14 6.5" {stroke(colour, 1.6)}/>\n'
            f'<path d="M4.5 9.2 Q8 6.2 11.5 9.2" {stroke(colour, 1.6)}/>\n'
            f'<circle cx="8" cy="12" r="1.5" fill="{colour}"/>')
    return svg(16, 16, body)


def empty_views():
    doc = (f'<path d="M26 14 H56 L72 30 V78 Q72 82 68 82 H26 Q22 82 22 78 V18 Q22 14 26 14 Z" '
           f'fill="{ACCENT_SOFT}" stroke="{LIGHT}" stroke-width="2"/>\n'
           f'<path d="M56 14 V26 Q56 30 60 30 H72" fill="#FFFFFF" stroke="{LIGHT}" stroke-width="2" '
           f'stroke-linejoin="round"/>\n'
           f'<path d="M32 46 H62 M32 56 H62 M32 66 H50" {stroke(LIGHT, 3)}/>')
    write("svg/icon_file_default.svg", svg(96, 96, doc))
    tray = (f'<path d="M16 58 L26 40 H70 L80 58 V76 Q80 80 76 80 H20 Q16 80 16 76 Z" fill="{ACCENT_SOFT}" '
            f'stroke="{LIGHT}" stroke-width="2" stroke-linejoin="round"/>\n'
            f'<path d="M16 58 H36 Q38 66 48 66 Q58 66 60 58 H80" {stroke(LIGHT, 2)}/>\n'
            f'<path d="M48 14 V46 M38 36 L48 46 L58 36" {stroke(ACCENT, 4)}/>')
    write("svg/icon_downloading.svg", svg(96, 96, tray))


# --- transfer page ------------------------------------------------------------------
# The light pictures keep the colours of the light transfer page; the dark
# ones sit on its dark bar (#26292E), warning bar (#3A2427) and bubbles.

def transfer_drag(frame, arrow):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 18 18">\n'
            f'<rect x="1.5" y="1.5" width="15" height="15" rx="2" fill="none" stroke="{frame}" stroke-width="1.5" '
            'stroke-dasharray="3 2"/>\n'
            f'<path d="M9 5v7M6 9l3 3 3-3" stroke="{arrow}" stroke-width="1.6" fill="none" stroke-linecap="round" '
            'stroke-linejoin="round"/>\n</svg>\n')


def transfer_cancel(ground, cross):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">\n'
            f'<circle cx="12" cy="12" r="10" fill="{ground}"/>\n'
            f'<path d="M8.5 8.5l7 7M15.5 8.5l-7 7" stroke="{cross}" stroke-width="2" stroke-linecap="round"/>\n'
            '</svg>\n')


def transfer_disconnect(ground, mark):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="34" height="34" viewBox="0 0 34 34">\n'
            f'<circle cx="17" cy="17" r="17" fill="{ground}"/>\n'
            f'<path d="M13 21l-2 2a3.5 3.5 0 0 1-5-5l2-2M21 13l2-2a3.5 3.5 0 0 1 5 5l-2 2" stroke="{mark}" '
            'stroke-width="2" fill="none" stroke-linecap="round"/>\n'
            f'<path d="M14 10l1 3M10 14l3 1M20 24l-1-3M24 20l-3-1" stroke="{mark}" stroke-width="2" '
            'stroke-linecap="round"/>\n</svg>\n')


def photo_error(ground, picture, slash):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">\n'
            f'<rect width="128" height="128" fill="{ground}"/>\n'
            f'<rect x="34" y="38" width="60" height="48" rx="4" fill="none" stroke="{picture}" stroke-width="4"/>\n'
            f'<path d="M40 80l16-18 12 12 8-8 12 14z" fill="{picture}"/>\n'
            f'<circle cx="80" cy="50" r="5" fill="{picture}"/>\n'
            f'<path d="M30 98L98 30" stroke="{slash}" stroke-width="5" stroke-linecap="round"/>\n</svg>\n')


def read_png(path):
    """An 8-bit RGBA PNG as rows of (r, g, b, a)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, chunks = 8, {}
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        chunks.setdefault(kind, b"")
        chunks[kind] += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    width, height, depth, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert depth == 8 and colour_type == 6, "an 8-bit RGBA picture"
    raw, stride, bpp = zlib.decompress(chunks[b"IDAT"]), width * 4, 4
    rows, previous, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        previous = line
    return rows


def write_png(rel, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))
    with open(os.path.join(ROOT, rel), "wb") as f:
        f.write(data)


def rgba(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5)) + (255,)


def recoloured_bubble(light, dark, colours):
    """The dark bubble: the light 9-patch picture with its fill and edge
    colours replaced (the shape and the 9-patch borders stay the same)."""
    table = {rgba(a): rgba(b) for a, b in colours.items()}
    rows = read_png(os.path.join(ROOT, light))
    for row in rows:
        for pixel in row:
            assert pixel[3] in (0, 255) and (pixel[3] == 0 or pixel in table), f"{light}: unexpected {pixel}"
    write_png(dark, [[table.get(pixel, pixel) for pixel in row] for row in rows])


def transfer_page():
    write("svg/transfer_drag.svg", transfer_drag("#7d8796", "#3d7cf2"))
    write("svg/transfer_drag_dark.svg", transfer_drag("#a4aab3", "#7cb0ff"))
    write("svg/transfer_cancel.svg", transfer_cancel("#c4cad3", "#fff"))
    write("svg/transfer_cancel_dark.svg", transfer_cancel("#4c525c", "#e3e6eb"))
    write("svg/transfer_disconnect.svg", transfer_disconnect("#fde8e8", "#e5484d"))
    write("svg/transfer_disconnect_dark.svg", transfer_disconnect("#552e32", "#ff8a8e"))
    write("svg/icon_files_photo_error.svg", photo_error("#eceff3", "#a3adbb", "#e5484d"))
    write("svg/icon_files_photo_error_dark.svg", photo_error("#30343b", "#6f7884", "#ef5f63"))
    # receive: white with a grey edge; send: pale blue with a blue edge.
    recoloured_bubble("images/transfer_bubble_l.png", "images/transfer_bubble_l_dark.png",
                      {"#FFFFFF": "#2B2E34", "#DDE2E8": "#3A3E45"})
    recoloured_bubble("images/transfer_bubble_r.png", "images/transfer_bubble_r_dark.png",
                      {"#E8F1FF": "#243450", "#C4D8FA": "#34507E"})


# --- the loading animation -----------------------------------------------------------

def fixed(v):
    return {"a": 0, "k": v}


def rect_group(name, x, y, w, h, colour, radius=0, opacity=100):
    r, g, b = (int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5))
    return {"ty": "gr", "nm": name, "it": [
        {"ty": "rc", "nm": "r", "d": 1, "s": fixed([w, h]), "p": fixed([x + w / 2, y + h / 2]), "r": fixed(radius)},
        {"ty": "fl", "nm": "f", "c": fixed([round(r, 4), round(g, 4), round(b, 4), 1]), "o": fixed(100), "r": 1},
        {"ty": "tr", "p": fixed([0, 0]), "a": fixed([0, 0]), "s": fixed([100, 100]), "r": fixed(0),
         "o": fixed(opacity), "sk": fixed(0), "sa": fixed(0)},
    ]}


def ring_group(name, x, y, side, width, colour, radius):
    r, g, b = (int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5))
    return {"ty": "gr", "nm": name, "it": [
        {"ty": "rc", "nm": "r", "d": 1, "s": fixed([side, side]), "p": fixed([x + side / 2, y + side / 2]),
         "r": fixed(radius)},
        {"ty": "st", "nm": "s", "c": fixed([round(r, 4), round(g, 4), round(b, 4), 1]), "o": fixed(100),
         "w": fixed(width), "lc": 2, "lj": 2},
        {"ty": "tr", "p": fixed([0, 0]), "a": fixed([0, 0]), "s": fixed([100, 100]), "r": fixed(0),
         "o": fixed(100), "sk": fixed(0), "sa": fixed(0)},
    ]}


EASE_IN = {"x": [0.67], "y": [1]}
EASE_OUT = {"x": [0.33], "y": [0]}


def keyframes(values, times):
    """Old-form keyframes: each with "s" and "e", closed by {"t": last}."""
    frames = []
    for (a, b), t in zip(zip(values, values[1:]), times):
        frames.append({"t": t, "s": a, "e": b, "i": EASE_IN, "o": EASE_OUT})
    frames.append({"t": times[len(values) - 1]})
    return frames


def layer(index, name, shapes, position=None, opacity=None, frames=60):
    ks = {"o": opacity or fixed(100), "r": fixed(0), "p": position or fixed([0, 0, 0]),
          "a": fixed([0, 0, 0]), "s": fixed([100, 100, 100])}
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1, "ks": ks, "ao": 0, "shapes": shapes,
            "ip": 0, "op": frames, "st": 0, "bm": 0}


def loading_animation():
    frames = 60
    modules = [rect_group(f"m{i}", ORIGIN + x * CELL, ORIGIN + y * CELL, CELL, CELL, LIGHT)
               for i, (x, y) in enumerate(pattern())]
    finders = []
    for i, (fx, fy) in enumerate(FINDERS):
        px, py = ORIGIN + fx * CELL, ORIGIN + fy * CELL
        finders.append(ring_group(f"ring{i}", px + CELL / 2, py + CELL / 2, 6 * CELL, CELL, FINDER, 6))
        finders.append(rect_group(f"eye{i}", px + 2 * CELL, py + 2 * CELL, 3 * CELL, 3 * CELL, FINDER, 3))
    top, bottom = ORIGIN + 4, ORIGIN + GRID * CELL - 4
    line = [rect_group("line", -92, -1.5, 184, 3, ACCENT, 1.5),
            rect_group("glow", -92, -12, 184, 12, ACCENT, 2, 16),
            rect_group("haze", -92, -26, 184, 14, ACCENT, 2, 7)]
    layers = [
        # drawn first is on top
        layer(1, "scan line", line, frames=frames, position={"a": 1, "k": [
            dict(f, to=[0, 0, 0], ti=[0, 0, 0]) if "s" in f else f
            for f in keyframes([[108, top, 0], [108, bottom, 0], [108, top, 0]], [0, 30, 60])]}),
        layer(2, "finders", finders, frames=frames,
              opacity={"a": 1, "k": keyframes([[100], [40], [100]], [0, 30, 60])}),
        layer(3, "modules", modules, frames=frames),
        layer(4, "ground", [rect_group("white", 0, 0, 216, 216, "#FFFFFF")], frames=frames),
    ]
    doc = {"v": "5.5.2", "fr": 30, "ip": 0, "op": frames, "w": 216, "h": 216, "nm": "qr loading", "ddd": 0,
           "assets": [], "layers": layers, "markers": []}
    write("json/data.json", json.dumps(doc, separators=(",", ":")) + "\n")


# --- transfer history ----------------------------------------------------------------
# The back arrow sits on the history's bar (white, dark #26292E); the empty
# view's picture on the page (#F4F6F9, dark the window's background).

def history_back(colour):
    return svg(20, 20, f'<path d="M16 10H4.5M9.5 4.5L4 10l5.5 5.5" {stroke(colour, 2)}/>')


def history_no_file(ground, line, fold, mark):
    body = (f'<ellipse cx="40.5" cy="64" rx="30" ry="4" fill="{line}" opacity="0.45"/>\n'
            f'<path d="M22 8 Q22 4 26 4 H48 L62 18 V56 Q62 60 58 60 H26 Q22 60 22 56 Z" fill="{ground}" '
            f'stroke="{line}" stroke-width="2" stroke-linejoin="round"/>\n'
            f'<path d="M48 4 V14 Q48 18 52 18 H62" fill="{fold}" stroke="{line}" stroke-width="2" '
            f'stroke-linejoin="round"/>\n'
            f'<path d="M30 28 H50 M30 36 H54 M30 44 H44" {stroke(line, 2.5)}/>\n'
            f'<circle cx="60" cy="50" r="11" fill="{fold}" stroke="{mark}" stroke-width="2.5"/>\n'
            f'<path d="M56 46 L64 54 M64 46 L56 54" {stroke(mark, 2.5)}/>')
    return svg(81, 70, body)


def history_page():
    write("svg/icon_download_back.svg", history_back("#4B5563"))
    write("svg/icon_download_back_dark.svg", history_back(GREY_DARK))
    write("svg/icon_no_file.svg", history_no_file(ACCENT_SOFT, "#B8C4D6", "#FFFFFF", "#8DA2C0"))
    write("svg/icon_no_file_dark.svg", history_no_file("#2E3A50", "#5D6B82", "#23272D", "#7C8DA8"))


def main():
    history_page()
    window_icons()
    side_bar()
    transfer_page()
    write("svg/icon_code_reload.svg", reload_icon())
    write("svg/icon_ip_ssid.svg", wifi(WARN))
    write("png-src/json/images/img_0.svg", placeholder_svg())
    empty_views()
    loading_animation()
    settings_window()


if __name__ == "__main__":
    main()
