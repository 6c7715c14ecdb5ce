#!/usr/bin/env python3
"""Draws the page's share image and illustrations into frontend/public.

Flat drawings in the theme's colours (paper, ink, brand green, stamp red): og-image.png and the
six /img/app/*.webp screens. The results are committed; rerun after changing a drawing. Needs
cwebp (Debian package webp) for the WebP files.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'frontend', 'public')

PAPER = (0xf5, 0xf2, 0xea)
SHEET = (0xfb, 0xfa, 0xf6)
BORDER = (0xd4, 0xcc, 0xbb)
INK = (0x1b, 0x1f, 0x1c)
MUTED = (0xbd, 0xb5, 0xa3)
BRAND = (0x1e, 0x5b, 0x3c)
BRAND_LIGHT = (0xd6, 0xe6, 0xdc)
STAMP = (0xa8, 0x35, 0x2a)
SUN = (0xd9, 0xb4, 0x4a)


class Canvas:
    def __init__(self, width, height, colour):
        self.w, self.h = width, height
        self.rows = [bytearray(bytes(colour) * width) for _ in range(height)]

    def rect(self, x, y, w, h, colour):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.w, x + w), min(self.h, y + h)
        if x1 <= x0:
            return
        run = bytes(colour) * (x1 - x0)
        for row in self.rows[y0:y1]:
            row[x0 * 3:x1 * 3] = run

    def frame(self, x, y, w, h, fill, edge):
        self.rect(x, y, w, h, edge)
        self.rect(x + 1, y + 1, w - 2, h - 2, fill)

    def disc(self, cx, cy, r, colour):
        for y in range(max(0, cy - r), min(self.h, cy + r + 1)):
            dx = int((r * r - (y - cy) ** 2) ** 0.5)
            self.rect(cx - dx, y, 2 * dx + 1, 1, colour)

    def png(self, path):
        raw = b''.join(b'\x00' + bytes(r) for r in self.rows)

        def chunk(kind, data):
            return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

        with open(path, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n')
            f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 2, 0, 0, 0)))
            f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
            f.write(chunk(b'IEND', b''))


def text_lines(c, x, y, widths, colour, height=10, gap=12):
    for i, w in enumerate(widths):
        c.rect(x, y + i * (height + gap), w, height, colour)


def app_shell(c, title_width):
    """Header bar and side navigation of the application window."""
    c.rect(0, 0, c.w, 56, SHEET)
    c.rect(0, 56, c.w, 1, BORDER)
    c.rect(24, 18, 20, 20, BRAND)
    c.rect(54, 22, title_width, 12, INK)
    c.rect(0, 57, 200, c.h - 57, SHEET)
    c.rect(200, 57, 1, c.h - 57, BORDER)
    for i in range(7):
        c.rect(24, 90 + i * 40, 110 if i else 130, 10, BRAND if i == 0 else MUTED)


def painel(c):
    app_shell(c, 120)
    for i, colour in enumerate((BRAND, SUN, STAMP)):
        x = 232 + i * 236
        c.frame(x, 88, 212, 110, SHEET, BORDER)
        c.rect(x + 20, 108, 80, 10, MUTED)
        c.rect(x + 20, 138, 130, 24, INK)
        c.rect(x + 20, 176, 60, 6, colour)
    c.frame(232, 222, 684, 330, SHEET, BORDER)
    for i, h in enumerate((120, 180, 150, 230, 200, 260, 210, 280, 240)):
        c.rect(262 + i * 70, 520 - h, 40, h, BRAND if i % 3 else BRAND_LIGHT)


def documentos(c):
    app_shell(c, 150)
    c.frame(232, 88, 684, 464, SHEET, BORDER)
    c.rect(232, 88, 684, 44, PAPER)
    text_lines(c, 256, 106, [], INK)
    for i in range(9):
        y = 148 + i * 44
        c.rect(256, y, 120, 10, INK)
        c.rect(420, y, 180, 10, MUTED)
        c.rect(660, y, 90, 10, INK)
        c.rect(800, y - 4, 84, 18, BRAND_LIGHT if i % 4 else (0xf3, 0xd9, 0xd4))
        c.rect(232, y + 26, 684, 1, BORDER)


def emitir(c):
    app_shell(c, 100)
    c.frame(232, 88, 440, 464, SHEET, BORDER)
    for i in range(6):
        y = 112 + i * 62
        c.rect(256, y, 90, 8, MUTED)
        c.frame(256, y + 16, 392, 32, PAPER, BORDER)
    c.frame(696, 88, 220, 464, SHEET, BORDER)
    text_lines(c, 716, 112, [150, 120, 170, 90, 140, 110], MUTED)
    c.rect(716, 380, 180, 28, INK)
    c.rect(716, 490, 180, 40, BRAND)


def empresa(c):
    app_shell(c, 130)
    c.frame(232, 88, 684, 464, SHEET, BORDER)
    c.frame(262, 118, 120, 120, BRAND_LIGHT, BORDER)
    c.rect(292, 148, 60, 60, BRAND)
    text_lines(c, 412, 130, [260, 180, 220], INK, 12, 20)
    for i in range(4):
        y = 280 + i * 62
        c.rect(262, y, 100, 8, MUTED)
        c.frame(262, y + 16, 300, 30, PAPER, BORDER)
        c.rect(592, y, 100, 8, MUTED)
        c.frame(592, y + 16, 294, 30, PAPER, BORDER)


def ruxi(c):
    app_shell(c, 90)
    c.frame(232, 88, 684, 464, SHEET, BORDER)
    for i, (x, w, colour) in enumerate(((262, 360, PAPER), (520, 360, BRAND_LIGHT), (262, 420, PAPER))):
        y = 118 + i * 110
        c.frame(x, y, w, 84, colour, BORDER)
        text_lines(c, x + 20, y + 20, [w - 80, w - 140], MUTED if colour == PAPER else BRAND, 8, 16)
    c.frame(262, 480, 560, 44, PAPER, BORDER)
    c.disc(856, 502, 22, BRAND)
    c.disc(848, 496, 4, SHEET)
    c.disc(864, 496, 4, SHEET)


def og_image():
    c = Canvas(1200, 630, PAPER)
    c.rect(0, 0, 1200, 12, BRAND)
    c.rect(96, 200, 96, 96, BRAND)
    c.rect(120, 224, 48, 48, PAPER)
    c.rect(220, 214, 420, 64, BRAND)
    text_lines(c, 96, 340, [520, 440], INK, 18, 22)
    c.frame(760, 120, 320, 420, SHEET, BORDER)
    text_lines(c, 792, 160, [200, 150, 240, 180, 220, 120, 200, 160], MUTED, 10, 18)
    c.rect(792, 470, 256, 2, INK)
    c.disc(1010, 420, 44, STAMP)
    c.disc(1010, 420, 36, SHEET)
    c.png(os.path.join(ROOT, 'og-image.png'))


def main():
    og_image()
    screens = {'painel': painel, 'documentos': documentos, 'emitir': emitir, 'empresa': empresa, 'ruxi': ruxi}
    out = os.path.join(ROOT, 'img', 'app')
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        drawn = {}
        for name, draw in screens.items():
            c = Canvas(960, 600, PAPER)
            draw(c)
            drawn[name] = c
        # The cut-out: the dashboard's top left corner, at its own size.
        crop = Canvas(560, 360, PAPER)
        crop.rows = [bytearray(r[:560 * 3]) for r in drawn['painel'].rows[:360]]
        drawn['painel-recorte'] = crop
        for name, c in drawn.items():
            png = os.path.join(tmp, name + '.png')
            c.png(png)
            subprocess.run(['cwebp', '-quiet', '-q', '80', png, '-o', os.path.join(out, name + '.webp')], check=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
