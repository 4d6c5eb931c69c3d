#!/usr/bin/env python3
"""Places low-poly decor beside the road of every road piece: one template per piece,
assets/Decor/<Piece>.json, named by a "Decor" child of the piece. Decor has no collider, so play is
untouched.

Items stand 2.5 to 15 units beyond the road's edge (denser near the road), on the ground beside the
spline, with a random yaw and a scale of 0.8 to 1.3; none closer to the piece's own road than that,
so none stands in a bend. The draw is seeded per piece, so re-running gives the same files.

Run it after tools/author-pieces.py, which writes the pieces afresh.

usage: tools/author-decor.py
"""
import json
import math
import random
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PIECES = ROOT / "assets" / "Pieces"
DECOR = ROOT / "assets" / "Decor"

HALF_ROAD = 2.0
# The ground strip of the road mesh lies this far below the driving surface.
GROUND_DROP = 0.3
# item: (materials, relative weight)
ITEMS = {
    "TreePine": (["Materials/Decor", "Materials/Trunk"], 3),
    "TreeRound": (["Materials/Decor", "Materials/Trunk"], 2),
    "Bush": (["Materials/Decor"], 2),
    "Rock": (["Materials/Rock"], 2),
    "RockPile": (["Materials/Rock"], 1),
}
FENCE = ("Fence", ["Materials/Fence"])
# Items per ten units of road, on both sides together.
DENSITY = 7
# Pieces whose road carries no ground strip stand over a floor of their own at this height (a pit, a
# gap under a bridge); their decor stands on it.
FLOOR = {"Loop": -0.3, "Spiral": -0.3, "Bridge": -0.3, "BridgeSlider": -0.3, "ArchBridge": -0.3, "NarrowDrop": -0.3}
# Pieces that cross a river: no decor between these distances along the piece (z of the piece).
RIVER = {"Bridge": (5.0, 25.0), "BridgeSlider": (5.0, 25.0), "ArchBridge": (5.0, 21.0), "NarrowDrop": (2.0, 18.0)}
# Pieces watched by a fixed camera on one side: decor only on the other side (1 right, -1 left).
SIDES = {"Loop": (1,), "Bridge": (-1,), "BridgeSlider": (-1,), "Spiral": (1,)}
# Half widths of roads that are not the standard one.
HALF_WIDTH = {"BonusWide": 4.0, "BonusWideRight": 4.0, "BonusWideLeft": 4.0, "BonusWideS": 4.0,
              "BonusWideSLeft": 4.0, "BonusWideLong": 4.0, "BonusWideHill": 4.0,
              "BonusWideCluster": 4.0, "BonusWideGentle": 4.0, "BonusWideSweepLeft": 4.0}


def bezier(p, t):
    u = 1 - t
    return [u * u * u * p[0][i] + 3 * u * u * t * p[1][i] + 3 * u * t * t * p[2][i] + t * t * t * p[3][i]
            for i in range(3)]


def samples(points, per_curve=40):
    out = []
    for c in range(0, len(points) - 1, 3):
        for k in range(per_curve + (1 if c + 3 == len(points) - 1 else 0)):
            out.append(bezier(points[c:c + 4], k / per_curve))
    return out


def item_template(name, materials):
    return {"name": name, "components": [
        {"type": "MeshFilter", "sharedMesh": f"Meshes/{name}.glb"},
        {"type": "MeshRenderer", "sharedMaterials": materials}]}


def decorate(piece_path):
    piece = json.loads(piece_path.read_text())
    spline = next(c for c in piece["components"] if c["type"] == "Spline")
    pts = samples(spline["_controlPointsPositions"])
    # Arc length along the samples.
    lengths = [0.0]
    for a, b in zip(pts, pts[1:]):
        lengths.append(lengths[-1] + math.dist(a, b))
    total = lengths[-1]
    rng = random.Random(piece["name"])
    half_road = HALF_WIDTH.get(piece["name"], HALF_ROAD)
    children = []
    names = list(ITEMS)
    weights = [ITEMS[n][1] for n in names]

    def near_road(p, clearance):
        return any(math.hypot(p[0] - q[0], p[2] - q[2]) < clearance for q in pts)

    def frame(s):
        i = min(range(len(lengths)), key=lambda k: abs(lengths[k] - s))
        a, b = pts[max(i - 1, 0)], pts[min(i + 1, len(pts) - 1)]
        fx, fz = b[0] - a[0], b[2] - a[2]
        n = math.hypot(fx, fz) or 1.0
        return pts[i], (fx / n, fz / n)

    count = max(2, round(total / 10 * DENSITY))
    for _ in range(count * 3):
        if len(children) >= count:
            break
        s = rng.uniform(0, total)
        side = rng.choice(SIDES.get(piece["name"], (-1, 1)))
        offset = half_road + 2.5 + 12.5 * rng.random() ** 2
        p, (fx, fz) = frame(s)
        # Right of the direction of travel is (fz, -fx) in this left-handed, y-up space.
        x, z = p[0] + side * fz * offset, p[2] - side * fx * offset
        if near_road((x, 0, z), half_road + 2.4):
            continue
        band = RIVER.get(piece["name"])
        if band and band[0] < z < band[1]:
            continue
        # Beside this piece, not past its ends, where the next piece's road may run.
        nearest = min(range(len(pts)), key=lambda k: math.hypot(x - pts[k][0], z - pts[k][2]))
        if nearest < 2 or nearest > len(pts) - 3:
            continue
        name = rng.choices(names, weights)[0]
        scale = round(rng.uniform(0.8, 1.3), 3)
        children.append({"template": f"Decor/Items/{name}", "position": [round(x, 3), round(FLOOR.get(piece["name"], p[1] - GROUND_DROP), 3), round(z, 3)],
                         "rotation": [0, round(rng.uniform(0, 360), 1), 0], "scale": [scale] * 3})
    # A fence along one side of straight pieces, just beyond the kerb.
    if (all(abs(q[0]) < 1e-3 for q in pts) and total >= 10 and piece["name"] not in FLOOR
            and rng.random() < 0.6):
        side = rng.choice((-1, 1))
        for k in range(int(total // 4)):
            children.append({"template": f"Decor/Items/{FENCE[0]}",
                             "position": [side * (half_road + 1.6), round(pts[0][1] - GROUND_DROP, 3), 2 + 4 * k],
                             "rotation": [0, 90, 0]})
    (DECOR / f"{piece['name']}.json").write_text(
        json.dumps({"name": f"{piece['name']}Decor", "children": children}, indent=2) + "\n")
    if not any(c.get("name") == "Decor" for c in piece["children"]):
        piece["children"].append({"name": "Decor", "template": f"Decor/{piece['name']}"})
        piece_path.write_text(json.dumps(piece, indent=2) + "\n")


def main():
    (DECOR / "Items").mkdir(parents=True, exist_ok=True)
    for name, (materials, _) in ITEMS.items():
        (DECOR / "Items" / f"{name}.json").write_text(json.dumps(item_template(name, materials), indent=2) + "\n")
    (DECOR / "Items" / f"{FENCE[0]}.json").write_text(json.dumps(item_template(*FENCE), indent=2) + "\n")
    for path in sorted(PIECES.glob("*.json")):
        decorate(path)


if __name__ == "__main__":
    main()
