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


def yaw_pitch(d):
    """Euler angles (degrees) of the rotation turning +Z onto direction d, with no roll."""
    x, y, z = d
    yaw = math.degrees(math.atan2(x, z))
    pitch = math.degrees(math.atan2(-y, math.hypot(x, z)))
    return [round(pitch, 4), round(yaw, 4), 0.0]


def author(tool, name, ops):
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
    path.write_text(json.dumps(piece, indent=2) + "\n")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for name, ops in PIECE_SHAPES.items():
        author(sys.argv[1], name, ops)
    return 0


if __name__ == "__main__":
    sys.exit(main())
