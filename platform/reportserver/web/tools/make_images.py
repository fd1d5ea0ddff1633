#!/usr/bin/env python3
"""Draws the console's button, tab and message images into ../images/.

    python3 make_images.py

The files are committed, so nothing runs this script at build time. It uses the
canvas and GIF writer of the plug-in's own image tool.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "plugin", "resources", "tools"))
import make_images as plugin_images  # noqa: E402

Canvas = plugin_images.Canvas
PALETTE = plugin_images.PALETTE16
(WHITE, BLACK, GREY, SILVER, NAVY, BLUE, PALE, PALER, RED, ORANGE, GREEN, SKY, CREAM, PURPLE, INK,
 PAPER) = range(16)
OUT = os.path.join(os.path.dirname(HERE), "images")


def piece(width, height, fill, edge=None, left=False, right=False):
    """A piece of a button or tab: filled, with a border on the sides it closes."""
    c = Canvas(width, height, fill)
    if edge is not None:
        c.rect(0, 0, width, 1, edge)
        c.rect(0, height - 1, width, height, edge)
        if left:
            c.rect(0, 0, 1, height, edge)
        if right:
            c.rect(width - 1, 0, width, height, edge)
    return c


def sign(colour, mark):
    """A 16 x 16 round sign in a colour with a white mark ('!', 'i', 'x', '?', '=')."""
    c = Canvas(16, 16, WHITE)
    for y in range(16):
        for x in range(16):
            if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 56:
                c.rect(x, y, x + 1, y + 1, colour)
    if mark in "!i":
        c.rect(7, 3 if mark == "!" else 6, 9, 10 if mark == "!" else 13, WHITE)
        c.rect(7, 11 if mark == "!" else 3, 9, 13 if mark == "!" else 5, WHITE)
    elif mark == "x":
        for k in range(4, 12):
            c.rect(k, k, k + 1, k + 1, WHITE)
            c.rect(15 - k, k, 16 - k, k + 1, WHITE)
    else:
        c.rect(4, 5, 12, 7, WHITE)
        c.rect(4, 9, 12, 11, WHITE)
    return c


def arrow(direction):
    """A 16 x 16 arrow: 'left', 'right', 'up' or 'down'."""
    c = Canvas(16, 16, WHITE)
    for k in range(6):
        if direction in ("left", "right"):
            x = 4 + k if direction == "left" else 11 - k
            c.rect(x, 7 - k, x + 1, 9 + k, NAVY)
        else:
            y = 4 + k if direction == "up" else 11 - k
            c.rect(7 - k, y, 9 + k, y + 1, NAVY)
    return c


def folder_up():
    c = Canvas(16, 16, WHITE)
    c.rect(1, 4, 7, 6, ORANGE)
    c.rect(1, 6, 15, 14, ORANGE)
    c.frame(1, 6, 15, 14, BLACK)
    for k in range(3):
        c.rect(7 - k, 8 + k, 9 + k, 9 + k, NAVY)
    return c


def images():
    return {
        "buttonl.gif": piece(4, 22, PALE, GREY, left=True),
        "buttonm.gif": piece(8, 22, PALE, GREY),
        "buttonr.gif": piece(4, 22, PALE, GREY, right=True),
        "buttonld.gif": piece(4, 22, PAPER, SILVER, left=True),
        "buttonmd.gif": piece(8, 22, PAPER, SILVER),
        "buttonrd.gif": piece(4, 22, PAPER, SILVER, right=True),
        "sbuttonl.gif": piece(3, 18, PALE, GREY, left=True),
        "sbuttonm.gif": piece(8, 18, PALE, GREY),
        "sbuttonr.gif": piece(3, 18, PALE, GREY, right=True),
        "tabempty.gif": piece(8, 24, WHITE),
        "tabl.gif": piece(5, 24, PALER, GREY, left=True),
        "tabm.gif": piece(8, 24, PALER, GREY),
        "tabr.gif": piece(5, 24, PALER, GREY, right=True),
        "tabls.gif": piece(5, 24, BLUE, NAVY, left=True),
        "tabms.gif": piece(8, 24, PALE, NAVY),
        "tabrs.gif": piece(5, 24, BLUE, NAVY, right=True),
        "error.gif": sign(RED, "x"),
        "warning.gif": sign(ORANGE, "!"),
        "notice.gif": sign(BLUE, "!"),
        "info.gif": sign(BLUE, "i"),
        "result.gif": sign(GREEN, "="),
        "prev.gif": arrow("left"),
        "next.gif": arrow("right"),
        "back.gif": arrow("left"),
        "sortasc.gif": arrow("up"),
        "sortdesc.gif": arrow("down"),
        "upfolder.gif": folder_up(),
    }


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, canvas in sorted(images().items()):
        data = plugin_images.gif_bytes(canvas, PALETTE)
        plugin_images.check_gif(data, canvas)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
