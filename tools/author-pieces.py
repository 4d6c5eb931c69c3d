#!/usr/bin/env python3
"""Authors the road pieces of assets/Pieces with the spline editing rules (splinetool).

Every piece is a root object carrying its Spline and SplineMeshRenderer, with child 0 the exit anchor
(placed on the spline's end, facing along its end tangent) and child 1 the entry marker at the origin.
Splines start at the origin heading +Z, so joined pieces are seamless.

usage: tools/author-pieces.py PATH/TO/splinetool
"""
import json
import math
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PIECES = ROOT / "assets" / "Pieces"

# name: list of splinetool operations (each a list of arguments)
PIECE_SHAPES = {
    "Start": [["straight", "--length", "10"]],
    "LevelEnd": [["straight", "--length", "12"]],
    "Straight": [["straight", "--length", "10"]],
    "LongStraight": [["straight", "--length", "20"]],
    "BendLeft": [["arc", "--angle", "-45", "--radius", "14", "--curves", "2"]],
    "BendRight": [["arc", "--angle", "45", "--radius", "14", "--curves", "2"]],
    # One curve from the origin to a point 4 units to the side, heading +Z at both ends.
    "SBend": [["create", "--length", "16"], ["move", "3", "4", "0", "16"], ["move", "2", "4", "0", "10.6667"]],
    "Rise": [["create", "--length", "14"], ["move", "3", "0", "1.5", "14"], ["move", "2", "0", "1.5", "9.3333"]],
    "Fall": [["create", "--length", "14"], ["move", "3", "0", "-1.5", "14"], ["move", "2", "0", "-1.5", "9.3333"]],
    "Sweep": [["arc", "--angle", "90", "--radius", "18", "--curves", "3"]],
}


def egg(z, x=0.0):
    return {"template": "Eggs/Egg", "name": "Egg", "layer": 10, "position": [x, 0, z]}


def nested(template, position, yaw=0.0, name=None):
    child = {"template": template, "position": position, "rotation": [0, yaw, 0]}
    if name:
        child["name"] = name
    return child


# name: (shape of the road, children placed on it after the exit and entry anchors)
PIECES_WITH_CONTENT = {
    "EggStraight": ("Straight", [egg(3), egg(5), egg(7)]),
    "SpinnerStraight": ("LongStraight", [egg(3), egg(5), nested("Obstacles/Spinner", [0, 0, 12]), egg(17)]),
    "SliderStraight": ("LongStraight", [egg(4), nested("Obstacles/SlidingBlock", [0, 0, 10]), egg(15), egg(17)]),
    "HammerBend": ("BendRight", [egg(2), nested("Obstacles/Hammer", [1.066, 0, 5.358], 22.5), egg(9.2, 3.6)]),
    "SwingSweep": ("Sweep", [egg(4, 0.4), nested("Obstacles/LocalSwing", [5.27, 0, 12.73], 45), egg(16.4, 9.5)]),
    "DropFall": ("Fall", [egg(3), nested("Zones/FailZone", [0, -6, 7])]),
    "CameraStraight": ("Straight", [nested("Zones/CameraForward", [0, 0, 2]), egg(5), egg(8)]),
    "EggVariants": ("Straight", [{"name": "Variants", "components": [
        {"type": "RandomActivator", "randomizedChildObjects": ["Variants/A", "Variants/B", "Variants/C"]}],
        "children": [{"name": "A", "children": [egg(3), egg(7)]},
                     {"name": "B", "children": [egg(2), egg(4), egg(6), egg(8)]},
                     {"name": "C", "children": [egg(5)]}]}]),
}
# The level end carries the finish zone.
FINISH = [nested("Zones/Finish", [0, 0, 10])]


def yaw_pitch(d):
    """Euler angles (degrees) of the rotation turning +Z onto direction d, with no roll."""
    x, y, z = d
    yaw = math.degrees(math.atan2(x, z))
    pitch = math.degrees(math.atan2(-y, math.hypot(x, z)))
    return [round(pitch, 4), round(yaw, 4), 0.0]


def author(tool, name, ops, extra=()):
    path = PIECES / f"{name}.json"
    piece = {
        "name": name,
        "children": [{"name": "Exit"}, {"name": "Entry", "position": [0, 0, 0]}],
        "components": [],
    }
    path.write_text(json.dumps(piece, indent=2) + "\n")
    for op in ops:
        subprocess.run([tool, str(path)] + op, check=True, stdout=subprocess.DEVNULL)
    piece = json.loads(path.read_text())
    spline = next(c for c in piece["components"] if c["type"] == "Spline")
    points = spline["_controlPointsPositions"]
    end, handle = points[-1], points[-2]
    tangent = [e - h for e, h in zip(end, handle)]
    piece["children"][0] = {"name": "Exit", "position": [round(v, 5) for v in end], "rotation": yaw_pitch(tangent)}
    piece["components"].append({"type": "SplineMeshRenderer", "_meshGenerationProfile": "Profiles/Road"})
    piece["children"].extend(extra)
    path.write_text(json.dumps(piece, indent=2) + "\n")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for name, ops in PIECE_SHAPES.items():
        author(sys.argv[1], name, ops, FINISH if name == "LevelEnd" else ())
    for name, (shape, children) in PIECES_WITH_CONTENT.items():
        author(sys.argv[1], name, PIECE_SHAPES[shape], children)
    return 0


if __name__ == "__main__":
    sys.exit(main())
