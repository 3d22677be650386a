#!/usr/bin/python3
"""Draws the tool bar icons of the canopia desktop (24 x 24 PNG) from simple
shapes, so that they can be remade without an image editor."""
import struct
import zlib

SIZE = 24


def png(path, pixels):
    rows = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def canvas():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def rect(p, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            p[y][x] = colour


def outline(p, x0, y0, x1, y1, colour):
    for x in range(x0, x1 + 1):
        p[y0][x] = p[y1][x] = colour
    for y in range(y0, y1 + 1):
        p[y][x0] = p[y][x1] = colour


INK = (50, 60, 70, 255)
PAPER = (250, 250, 245, 255)
GREEN = (46, 125, 50, 255)
BLUE = (40, 90, 160, 255)
FOLDER = (226, 176, 60, 255)


def forcing():
    p = canvas()
    rect(p, 4, 2, 19, 21, PAPER)
    outline(p, 4, 2, 19, 21, INK)
    wave = [14, 12, 10, 9, 9, 10, 12, 14, 16, 17, 17, 16, 14]
    for i, y in enumerate(wave):
        p[y][6 + i] = BLUE
        p[y + 1][6 + i] = BLUE
    for y in (5, 18):
        rect(p, 7, y, 16, y, INK)
    return p


def folder():
    p = canvas()
    rect(p, 2, 5, 10, 8, FOLDER)
    rect(p, 2, 7, 21, 19, FOLDER)
    outline(p, 2, 7, 21, 19, INK)
    rect(p, 3, 8, 20, 9, (245, 205, 110, 255))
    return p


def run():
    p = canvas()
    for y in range(3, 21):
        half = 9 - abs(y - 12)
        for x in range(6, 7 + int(1.6 * half)):
            p[y][x] = GREEN
    return p


def run_off():
    """The run arrow greyed, shown while a run goes (the tool then does nothing)."""
    p = run()
    for row in p:
        for x, pixel in enumerate(row):
            if pixel == GREEN:
                row[x] = (170, 170, 170, 255)
    return p


def save():
    p = canvas()
    rect(p, 3, 3, 20, 20, BLUE)
    rect(p, 6, 3, 17, 9, PAPER)
    rect(p, 14, 4, 16, 8, BLUE)
    rect(p, 6, 13, 17, 20, (220, 225, 235, 255))
    outline(p, 3, 3, 20, 20, INK)
    return p


def help_icon():
    p = canvas()
    for y in range(SIZE):
        for x in range(SIZE):
            if (x - 11.5) ** 2 + (y - 11.5) ** 2 <= 10.5 ** 2:
                p[y][x] = BLUE
    mark = ["  ####  ", " ##  ## ", "     ## ", "    ##  ", "   ##   ", "   ##   ", "        ", "   ##   ", "   ##   "]
    for j, line in enumerate(mark):
        for i, ch in enumerate(line):
            if ch == "#":
                p[6 + j][8 + i] = PAPER
    return p


ICONS = (("forcing", forcing), ("folder", folder), ("run", run), ("run-off", run_off), ("save", save),
         ("help", help_icon))
for name, draw in ICONS:
    png(f"{name}.png", draw())
