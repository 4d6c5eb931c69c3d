#!/usr/bin/env python3
"""Writes the sprite tool's parameter files for the egg faces (one per expression type) and the
road and gate patterns, into assets/Textures/src; then build them with
  for f in assets/Textures/src/**/*.json: spritetool build f assets/Textures/<same path>.png

The face texture wraps once around the egg (u) and runs from its top to its bottom (v), so the face
sits in the upper middle. Positions below are in scene units on the egg's surface, from the middle of
the face, x to the right as the egg sees it, y up; they become pixels with the egg's own scale.

usage: tools/author-faces.py
"""
import json
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SRC = ROOT / "assets" / "Textures" / "src"

W, H = 512, 256
# Pixels per scene unit around (the egg's girth at the face's height, with its template scale: about
# 1.92 units there) and up.
PX, PY = 266.0, 256.0
# The face's middle: the front of the egg (u = 0.5), three quarters of the way up, so that eyes and
# mouth lie in the upper third of the egg, where a camera behind and above still sees them.
CX, CY = W * 0.5, H * (1 - 0.76)

EYE = "#2B2118"
MOUTH = "#5A2A1E"
TONGUE = "#FF7A8A"
BLUSH = "#FF8FA380"
WHITE = "#FFFFFF"


def pos(x, y):
    # The egg's right is the texture's left: u grows from the egg's left round to its right.
    return [round(CX - x * PX, 2), round(CY - y * PY, 2)]


def ellipse(x, y, rx, ry, color, rotation=0):
    return {"shape": "ellipse", "center": pos(x, y), "radii": [round(rx * PX, 2), round(ry * PY, 2)],
            "rotation": rotation, "color": color}


def arc(x, y, rx, ry, start, end, thickness, color=MOUTH):
    return {"shape": "arc", "center": pos(x, y), "radii": [round(rx * PX, 2), round(ry * PY, 2)],
            "from": start, "to": end, "thickness": round(thickness * PY, 2), "color": color}


def rect(x, y, w, h, color, rotation=0, radius=None):
    size = [round(w * PX, 2), round(h * PY, 2)]
    r = min(size) * 0.5 if radius is None else radius
    return {"shape": "rect", "center": pos(x, y), "size": size, "radius": round(r, 2),
            "rotation": rotation, "color": color}


def eyes(scale=1.0, left=1.0, right=1.0, dx=0.075, y=0.06):
    shapes = []
    for side, s in ((-1, left), (1, right)):
        k = scale * s
        shapes.append(ellipse(side * dx, y, 0.032 * k, 0.045 * k, EYE))
        shapes.append(ellipse(side * dx - 0.009 * k, y + 0.016 * k, 0.011 * k, 0.012 * k, WHITE))
    return shapes


def closed_eyes(dx=0.075, y=0.055):
    # Upward arcs: ^ ^ (angles run clockwise on the image, 180..360 is the upper half).
    return [arc(side * dx, y, 0.032, 0.025, 200, 340, 0.016, EYE) for side in (-1, 1)]


def blush(dx=0.13, y=-0.01):
    return [ellipse(side * dx, y, 0.03, 0.02, BLUSH) for side in (-1, 1)]


def smile(width=0.05, depth=0.03, y=-0.02, thickness=0.014):
    return [arc(0, y, width, depth, 20, 160, thickness)]


def frown(width=0.045, depth=0.022, y=-0.045, thickness=0.014):
    return [arc(0, y, width, depth, 200, 340, thickness)]


def open_mouth(w=0.04, h=0.035, y=-0.035, tongue=True):
    shapes = [ellipse(0, y, w, h, MOUTH)]
    if tongue:
        shapes.append(ellipse(0, y - h * 0.45, w * 0.6, h * 0.4, TONGUE))
    return shapes


def brows(tilt, y=0.12, dx=0.075):
    # tilt > 0 raises the inner ends (worried), < 0 lowers them (cross).
    return [rect(side * dx, y, 0.06, 0.014, EYE, rotation=-side * tilt) for side in (-1, 1)]


FACES = {
    "Default": eyes() + smile(),
    "Cheerful": eyes() + smile(0.065, 0.045, -0.015) + blush(),
    "Confused": eyes(left=1.1, right=0.8) + [rect(0.075, 0.125, 0.06, 0.014, EYE, rotation=-15)]
    + [arc(0.01, -0.04, 0.03, 0.012, 200, 340, 0.012), arc(0.07, -0.04, 0.03, 0.012, 20, 160, 0.012)],
    "Smug": eyes() + [rect(side * 0.075, 0.085, 0.075, 0.04, WHITE, radius=0) for side in (-1, 1)]
    + [rect(side * 0.075, 0.066, 0.07, 0.012, EYE) for side in (-1, 1)]
    + [arc(0.015, -0.02, 0.045, 0.02, 10, 120, 0.014)],
    "Wacky": eyes(left=1.35, right=0.75) + open_mouth(0.035, 0.025, -0.035) + [ellipse(0.01, -0.07, 0.022, 0.03, TONGUE)],
    "Happy": closed_eyes() + smile(0.06, 0.04, -0.015) + blush(),
    "Sad": eyes(0.9) + brows(18) + frown(),
    "Laugh": closed_eyes() + open_mouth(0.05, 0.045, -0.035) + blush(),
    "Angry": eyes(0.85) + brows(-22, y=0.105) + frown(0.04, 0.012, -0.045),
    "Smile": eyes() + smile(0.04, 0.022, -0.02, 0.012),
    "Shocked": eyes(1.25) + brows(10, y=0.135) + open_mouth(0.025, 0.03, -0.04, tongue=False),
    "Excited": eyes(1.2) + [ellipse(side * 0.075 + 0.012, 0.045, 0.006, 0.007, WHITE) for side in (-1, 1)]
    + open_mouth(0.05, 0.04, -0.03) + blush(),
}

PATTERNS = {
    # Kerbs: two stripes along each road slice (v runs along the road).
    "Kerb": {"width": 8, "height": 32, "background": WHITE, "supersample": 1,
             "shapes": [{"shape": "checker", "cells": [1, 2], "color": "#E63946", "color2": WHITE}]},
    # The finish banner: a chequered strip, square cells on a 5 x 0.8 face.
    "Checker": {"width": 384, "height": 64, "background": WHITE, "supersample": 1,
                "shapes": [{"shape": "checker", "cells": [12, 2], "color": "#22222B", "color2": WHITE}]},
}


def write(path, params):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(params, indent=2) + "\n")


def main():
    for name, shapes in FACES.items():
        write(SRC / "Faces" / f"{name}.json",
              {"width": W, "height": H, "background": WHITE, "supersample": 3, "shapes": shapes})
    for name, params in PATTERNS.items():
        write(SRC / f"{name}.json", params)


if __name__ == "__main__":
    main()
