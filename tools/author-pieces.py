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
    # The pivot stands beyond the right kerb: a bar turning about the middle of the road would never
    # leave it clear.
    "SpinnerStraight": ("LongStraight", [egg(3), egg(5), nested("Obstacles/Spinner", [2.9, 0, 12], 90), egg(17)]),
    "SliderStraight": ("LongStraight", [egg(4), nested("Obstacles/SlidingBlock", [0, 0, 10]), egg(15), egg(17)]),
    "HammerBend": ("BendRight", [egg(2), nested("Obstacles/Hammer", [1.066, 0, 5.358], 22.5), egg(9.2, 3.6)]),
    # The gate hangs on the right kerb halfway round and swings open along it; it stays open and shut
    # a second each time, as a train strung out along the bend takes longer to pass than on a straight.
    "SwingSweep": ("Sweep", [egg(4, 0.4), nested("Obstacles/LocalSwingWide", [6.898, 0, 11.102], 45), egg(16.4, 9.5)]),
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
# The finish view: ahead of the road's end and a little to its side, looking back through the gate,
# so that the train is seen arriving and its eggs cheering face on; the zone cuts to it a little
# before the gate.
FINISH_CAMERA = ([-4.0, 7.5, 21.0], [0.0, 1.0, 7.5])

# ---- pieces shaped from parametric paths ----
#
# A path is a list of parts, each a function of u in [0, 1] in the part's own frame (starting at its
# origin heading +Z, ending heading horizontally), split into a number of curves. Each curve's handles
# are a third of the path's derivative over the curve, so the Bezier chain follows the path closely;
# knots also carry the path's road normal (banking, and the inside of a loop).


def smooth(u):
    return u * u * (3 - 2 * u)


def vadd(a, b):
    return [a[i] + b[i] for i in range(3)]


def vscale(a, k):
    return [a[i] * k for i in range(3)]


def vnorm(a):
    n = math.sqrt(sum(c * c for c in a)) or 1.0
    return [c / n for c in a]


UP = [0.0, 1.0, 0.0]


def yawed(v, yaw):
    """v turned by yaw degrees about +Y (turning +Z toward +X)."""
    c, s = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
    return [v[0] * c + v[2] * s, v[1], -v[0] * s + v[2] * c]


def banked(inward, degrees):
    b = math.radians(degrees)
    return vnorm(vadd(vscale(UP, math.cos(b)), vscale(inward, math.sin(b))))


def line(length, curves=1):
    return (lambda u: [0.0, 0.0, length * u], curves, None)


def arc(degrees, radius, curves=None, bank=0.0):
    """A circular turn; positive turns toward +X. bank tilts the road toward the inside, most at the
    middle of the turn."""
    side = 1.0 if degrees > 0 else -1.0
    sweep = math.radians(abs(degrees))
    curves = curves or max(1, math.ceil(abs(degrees) / 45))

    def f(u):
        phi = sweep * u
        return [side * radius * (1 - math.cos(phi)), 0.0, radius * math.sin(phi)]

    def n(u):
        phi = sweep * u
        return banked([side * math.cos(phi), 0.0, -math.sin(phi)], bank * math.sin(math.pi * u))

    return (f, curves, n if bank else None)


def hill(length, height, curves=4):
    """Over the top (or through the bottom) and back to the starting height."""
    return (lambda u: [0.0, height * math.sin(math.pi * u) ** 2, length * u], curves, None)


def ramp(length, height, curves=2):
    return (lambda u: [0.0, height * smooth(u), length * u], curves, None)


def sbend(length, side, curves=2):
    return (lambda u: [side * smooth(u), 0.0, length * u], curves, None)


def loop(radius, drift, curves=8):
    """A vertical loop, drifting sideways by drift so that it leaves beside where it came in; the
    normal points at the loop's centre, so the road is upside down at the top."""
    def f(u):
        t = 2 * math.pi * u
        return [drift * smooth(u), radius * (1 - math.cos(t)), radius * math.sin(t)]

    def n(u):
        t = 2 * math.pi * u
        return [0.0, math.cos(t), -math.sin(t)]

    return (f, curves, n)


def helix(radius, drop, degrees=360, bank=14.0, curves=None):
    """A spiral turning right while it goes down by drop (up when negative), banked inward."""
    sweep = math.radians(degrees)
    curves = curves or max(1, math.ceil(degrees / 45))

    def f(u):
        phi = sweep * u
        return [radius * (1 - math.cos(phi)), -drop * smooth(u), radius * math.sin(phi)]

    def n(u):
        phi = sweep * u
        return banked([math.cos(phi), 0.0, -math.sin(phi)], bank * min(1.0, 4 * u, 4 * (1 - u)))

    return (f, curves, n)


def derivative(f, u, h=1e-4):
    """df/du, second-order accurate also at the ends of [0, 1]."""
    if u - h < 0 or u + h > 1:
        s = 1.0 if u - h < 0 else -1.0
        a, b, c = f(u), f(u + s * h), f(u + 2 * s * h)
        return [s * (-3 * a[i] + 4 * b[i] - c[i]) / (2 * h) for i in range(3)]
    a, b = f(u - h), f(u + h)
    return [(b[i] - a[i]) / (2 * h) for i in range(3)]


class RoadPath:
    """The parts of a piece's road chained end to end: control points, knot normals and a dense
    polyline (position, heading, normal) to place things on the road."""

    def __init__(self, *parts):
        self.points, self.normals, self.dense = [[0.0, 0.0, 0.0]], [UP], []
        origin, yaw = [0.0, 0.0, 0.0], 0.0
        for f, curves, normal in parts:
            place = lambda v, o=origin, y=yaw: vadd(o, yawed(v, y))
            turn = lambda v, y=yaw: yawed(v, y)
            for k in range(curves):
                u0, u1 = k / curves, (k + 1) / curves
                d0 = vscale(derivative(f, u0), (u1 - u0) / 3)
                d1 = vscale(derivative(f, u1), (u1 - u0) / 3)
                self.points += [place(vadd(f(u0), d0)), place(vadd(f(u1), vscale(d1, -1))), place(f(u1))]
                self.normals.append(turn(normal(u1)) if normal else UP)
            if normal:
                self.normals[-curves - 1] = turn(normal(0.0))
            for j in range(200):
                u = j / 200
                self.dense.append((place(f(u)), vnorm(turn(derivative(f, u))),
                                   turn(normal(u)) if normal else UP))
            end = derivative(f, 1.0)
            origin = place(f(1.0))
            yaw += math.degrees(math.atan2(end[0], end[2]))
        self.dense.append((origin, yawed([0, 0, 1], yaw), UP))
        self.length = sum(math.dist(a[0], b[0]) for a, b in zip(self.dense, self.dense[1:]))

    def ops(self):
        """splinetool operations that build exactly these control points and normals."""
        curves = (len(self.points) - 1) // 3
        out = [["create", "--length", "10"]] + [["add-curve", "--length", "10"]] * (curves - 1)
        out += [["mode", str(3 * k), "Free"] for k in range(curves + 1)]
        # Knots first (each carries its handles along), then the handles where they belong.
        order = [i for i in range(len(self.points)) if i % 3 == 0] + \
                [i for i in range(len(self.points)) if i % 3]
        for i in order:
            out.append(["move", str(i)] + [f"{c:.5f}" for c in self.points[i]])
        for k, n in enumerate(self.normals):
            if abs(n[1] - 1) > 1e-9:
                out.append(["normal", str(3 * k)] + [f"{c:.5f}" for c in n])
        return out

    def at(self, distance, lateral=0.0):
        """(position, yaw) on the road's surface distance units along, lateral to the right."""
        run = 0.0
        for a, b in zip(self.dense, self.dense[1:]):
            step = math.dist(a[0], b[0])
            if run + step >= distance or b is self.dense[-1]:
                k = min(1.0, (distance - run) / step) if step else 0.0
                pos = [a[0][i] + (b[0][i] - a[0][i]) * k for i in range(3)]
                fwd, up = a[1], a[2]
                right = vnorm([up[1] * fwd[2] - up[2] * fwd[1], up[2] * fwd[0] - up[0] * fwd[2],
                               up[0] * fwd[1] - up[1] * fwd[0]])
                return vadd(pos, vscale(right, lateral)), math.degrees(math.atan2(fwd[0], fwd[2]))
            run += step
        raise ValueError(distance)


def r3(v):
    return [round(c, 3) for c in v]


def egg_at(path, distance, lateral=0.0):
    pos, _ = path.at(distance, lateral)
    return {"template": "Eggs/Egg", "name": "Egg", "layer": 10, "position": r3(pos)}


def eggs_at(path, distances, lateral=0.0):
    return [egg_at(path, d, lateral) for d in distances]


def thing_at(path, template, distance, lateral=0.0, turn=0.0, name=None):
    pos, yaw = path.at(distance, lateral)
    return nested(template, r3(pos), round(yaw + turn, 3), name)


def prop(name, mesh, materials, position, scale, yaw=0.0):
    return {"name": name, "position": r3(position), "rotation": [0, round(yaw, 3), 0], "scale": r3(scale),
            "components": [{"type": "MeshFilter", "sharedMesh": mesh},
                           {"type": "MeshRenderer", "sharedMaterials": materials}]}


# Marks a piece that stands over lower ground of its own (water, a gap, a stunt): the level lays no
# shoulder of ground along its road, only the field around it.
FLOOR_MARK = {"name": "Floor"}


def pillars(path, every, floor_y, start=3.0, lateral=(-1.5, 1.5)):
    """Pillars under the road from its underside down to floor_y."""
    out, d = [], start
    while d < path.length - 2:
        for side in lateral:
            pos, yaw = path.at(d, side)
            top = pos[1] - 0.35
            if top - floor_y > 0.5:
                out.append(prop(f"Pillar{len(out)}", "Meshes/Pillar.glb", ["Materials/Rock"],
                                [pos[0], floor_y, pos[2]], [1, top - floor_y, 1], yaw))
        d += every
    return out


def camera(path, name, position, look_at, cam_type, speed=2.5):
    """A fixed camera anchor of the piece, facing look_at, and the Platform preset that names it.
    speed is the chase speed right after the switch; 60 or more cuts to the anchor in one frame."""
    d = [look_at[i] - position[i] for i in range(3)]
    anchor = {"name": name, "position": r3(position), "rotation": yaw_pitch(d)}
    preset = {"type": cam_type, "transform": name, "posLerpSpeed": speed, "rotLerpSpeed": speed}
    return anchor, preset




# ---- the pieces of the pools ----
# name: function returning (path, children, profile, extra components)

def shaped(path, children, profile="Profiles/Road", components=()):
    return path, children, profile, list(components)


def gentle(degrees):
    p = RoadPath(arc(degrees, 22, curves=1))
    return shaped(p, eggs_at(p, [4, 8]))


def egg_row():
    p = RoadPath(line(20))
    return shaped(p, eggs_at(p, [3, 5, 7, 9, 11, 13, 15, 17]))


def slow_spinner():
    # The pivot stands just beyond the right kerb; at rest the bar lies along the road.
    p = RoadPath(line(16))
    return shaped(p, eggs_at(p, [3, 14]) + [thing_at(p, "Obstacles/SlowSpinner", 9, 2.9, 90)])


def sharp(degrees):
    p = RoadPath(arc(degrees, 9, curves=2))
    return shaped(p, eggs_at(p, [3, 10]))


def banked_turn(degrees):
    p = RoadPath(arc(degrees, 12, curves=3, bank=18))
    return shaped(p, eggs_at(p, [4, 9, 14]))


def s_bend_left():
    p = RoadPath(sbend(16, -4))
    return shaped(p, eggs_at(p, [4, 12]))


def hill_piece(height):
    p = RoadPath(hill(22, height))
    return shaped(p, eggs_at(p, [5, 11, 17]))


def hill_slider():
    # A block sliding across the crest: seen only as the train comes over the top.
    p = RoadPath(hill(22, 2.5))
    return shaped(p, eggs_at(p, [4, 18]) + [thing_at(p, "Obstacles/SlidingBlock", 11)])


def dip_spinner():
    # A slow bar turning at the bottom of the dip, its pivot beyond the right kerb.
    p = RoadPath(hill(22, -2.0))
    return shaped(p, eggs_at(p, [4, 18]) + [thing_at(p, "Obstacles/SlowSpinner", 11, 2.9, 90)])


def rise_hammer():
    # Up a rise onto a level top where a hammer swings.
    p = RoadPath(ramp(14, 1.5), line(12))
    return shaped(p, eggs_at(p, [3, 16]) + [thing_at(p, "Obstacles/Hammer", 20), egg_at(p, 24)])


def ramp_piece(height):
    p = RoadPath(ramp(16, height))
    return shaped(p, eggs_at(p, [3, 13]))


def river(z0, z1, name="River"):
    """A band of water across the road between z0 and z1, just above the ground strips and aprons."""
    return prop(name, "Meshes/GroundPatch.glb", ["Materials/Water"], [0, -0.27, (z0 + z1) / 2],
                [120, 1, z1 - z0])


def narrow_drop():
    # A causeway across water: a narrow road with nothing beside it, the fail zone far below.
    p = RoadPath(line(20))
    kids = eggs_at(p, [4, 8, 12, 16]) + [river(3, 17), nested("Zones/FailZone", [0, -6, 10])]
    return shaped(p, kids + [FLOOR_MARK], "Profiles/RoadNarrowBare")


def narrowing():
    p = RoadPath(line(16))
    return shaped(p, eggs_at(p, [3, 6, 9, 12]), "Profiles/RoadNarrow")


def slider_gate():
    p = RoadPath(line(20))
    return shaped(p, eggs_at(p, [3, 16, 18]) + [thing_at(p, "Obstacles/SliderGate", 10)])


def slider_pair():
    p = RoadPath(line(28))
    return shaped(p, eggs_at(p, [3, 13, 24]) + [thing_at(p, "Obstacles/SlidingBlock", 7),
                                                thing_at(p, "Obstacles/SlidingBlock", 20)])


def hammer_straight():
    p = RoadPath(line(16))
    return shaped(p, eggs_at(p, [3, 14]) + [thing_at(p, "Obstacles/Hammer", 9)])


def hammer_pair():
    p = RoadPath(line(22))
    return shaped(p, eggs_at(p, [3, 17, 19]) + [thing_at(p, "Obstacles/HammerPair", 8.5)])


def timed_spinner():
    p = RoadPath(line(18))
    return shaped(p, eggs_at(p, [3, 15]) + [thing_at(p, "Obstacles/TimedSpinner", 9, 3.0, 90)])


def spinner_pair():
    p = RoadPath(line(26))
    return shaped(p, eggs_at(p, [3, 13, 23]) + [thing_at(p, "Obstacles/SlowSpinner", 8, 2.9, 90),
                                                thing_at(p, "Obstacles/SlowSpinner", 18, -2.9, 90)])


def mixer_gauntlet():
    p = RoadPath(line(28))
    return shaped(p, eggs_at(p, [3, 13, 24]) + [thing_at(p, "Obstacles/SlidingBlock", 8),
                                                thing_at(p, "Obstacles/SlowSpinner", 19, 2.9, 90)])


def risky_eggs():
    # A cluster of eggs right where the long bar sweeps: taken only by passing in its pause.
    p = RoadPath(line(22))
    cluster = [egg_at(p, d, x) for d in (9, 10.5, 12) for x in (-1.2, 0.0, 1.2)]
    return shaped(p, eggs_at(p, [3]) + cluster + [thing_at(p, "Obstacles/TimedSpinner", 10.5, 3.0, 90)])


def mixer_all():
    p = RoadPath(line(36))
    return shaped(p, eggs_at(p, [3, 12, 20, 27, 34]) + [
        thing_at(p, "Obstacles/SlidingBlock", 7),
        thing_at(p, "Obstacles/Hammer", 15.5),
        thing_at(p, "Obstacles/SlowSpinner", 23.5, 2.9, 90),
        thing_at(p, "Obstacles/LocalSwing", 31, 2.3)])


LOOP_RADIUS, LOOP_DRIFT, LOOP_LEAD = 6.0, 6.0, 9.0


def loop_piece():
    p = RoadPath(line(LOOP_LEAD), loop(LOOP_RADIUS, LOOP_DRIFT), line(LOOP_LEAD))
    mid = [LOOP_DRIFT / 2, LOOP_RADIUS, LOOP_LEAD]
    # Far enough to the side that the whole loop fits the portrait picture's width with a margin.
    anchor, preset = camera(p, "CamLoop", [-28.0, 9.0, LOOP_LEAD - 4.0], mid, "Loop")
    kids = [anchor, thing_at(p, "Zones/CameraLoop", 1.0),
            thing_at(p, "Zones/CameraOriginal", p.length - 4.0)]
    # No eggs: rows that glide to new places while eggs join would cut across the loop.
    return shaped(p, kids + [FLOOR_MARK], "Profiles/RoadBare", [{"type": "Platform", "playerAngles": [preset]}])


SPIRAL_RADIUS, SPIRAL_RISE, SPIRAL_LEAD, SPIRAL_RAMP = 8.0, 5.0, 12.0, 26.0


def spiral_piece():
    # Up a full turn on pillars, then down a long ramp that passes over where the turn began.
    p = RoadPath(line(SPIRAL_LEAD), helix(SPIRAL_RADIUS, -SPIRAL_RISE), ramp(SPIRAL_RAMP, -SPIRAL_RISE, curves=3))
    # High behind the lead, looking along the piece: the whole turn and the ramp down stay in the
    # portrait picture while the train runs them.
    anchor, preset = camera(p, "CamSpiral", [SPIRAL_RADIUS - 1.0, 25.0, -16.0],
                            [SPIRAL_RADIUS - 1.0, 1.5, SPIRAL_LEAD + 6.0], "Spiral")
    kids = [anchor, thing_at(p, "Zones/CameraSpiral", 1.0), thing_at(p, "Zones/CameraOriginal", p.length - 10.0)]
    kids += pillars(p, 4.0, -0.3, start=SPIRAL_LEAD + 2, lateral=(0.0,))
    # No eggs: rows gliding to new places while eggs join would cut through the turn and the ramp.
    return shaped(p, kids + [FLOOR_MARK], "Profiles/RoadBare", [{"type": "Platform", "playerAngles": [preset]}])


BRIDGE_RAMP, BRIDGE_SPAN, BRIDGE_HEIGHT = 8.0, 14.0, 2.2


def bridge_piece(slider=False):
    # Up onto a span on pillars over a river, and down on the far bank; with slider, a block slides
    # across the middle of the span, between the rails.
    p = RoadPath(ramp(BRIDGE_RAMP, BRIDGE_HEIGHT), line(BRIDGE_SPAN), ramp(BRIDGE_RAMP, -BRIDGE_HEIGHT))
    length = 2 * BRIDGE_RAMP + BRIDGE_SPAN
    anchor, preset = camera(p, "CamBridge", [14.0, 6.0, 2.0], [0.0, 0.5, length * 0.55], "Bridge")
    kids = [anchor, river(BRIDGE_RAMP - 2, length - BRIDGE_RAMP + 2),
            thing_at(p, "Zones/CameraBridge", 1.0), thing_at(p, "Zones/CameraOriginal", p.length - 2.0)]
    kids += pillars(p, 4.5, -0.27, start=BRIDGE_RAMP - 1.5)
    if slider:
        kids += eggs_at(p, [10, 20]) + [thing_at(p, "Obstacles/SlidingBlock", BRIDGE_RAMP + BRIDGE_SPAN / 2)]
    else:
        kids += eggs_at(p, [11, 15, 19])
    # Rails along both edges of the span.
    for k in range(int(BRIDGE_SPAN // 2) + 1):
        for side in (-1, 1):
            pos, yaw = p.at(BRIDGE_RAMP + 2 * k, side * 2.45)
            kids.append(nested("Decor/Items/Fence", r3([pos[0], pos[1] - 0.3, pos[2]]), 90))
    return shaped(p, kids + [FLOOR_MARK], "Profiles/RoadBare", [{"type": "Platform", "playerAngles": [preset]}])


def arch_bridge():
    # An arch over a river.
    p = RoadPath(hill(26, 2.0))
    kids = [river(6, 20)] + pillars(p, 4.0, -0.27, start=6.0)
    kids += eggs_at(p, [6, 13, 20])
    return shaped(p, kids + [FLOOR_MARK], "Profiles/RoadBare")


def bonus_straight():
    p = RoadPath(line(20))
    kids = []
    for k, d in enumerate(range(2, 19, 2)):
        kids += [egg_at(p, d, x) for x in ((-1.2, 1.2) if k % 2 else (0.0,))]
    return shaped(p, kids, "Profiles/RoadWide")


def bonus_turn(degrees):
    p = RoadPath(arc(degrees, 20))
    kids = [egg_at(p, d, x) for d in range(3, int(p.length) - 1, 3) for x in (-1.0, 1.0)]
    return shaped(p, kids, "Profiles/RoadWide")


def bonus_s(side):
    p = RoadPath(sbend(22, side))
    kids = [egg_at(p, d) for d in range(2, 21, 2)]
    return shaped(p, kids, "Profiles/RoadWide")


def bonus_long():
    p = RoadPath(line(30))
    kids = [egg_at(p, d, x) for d in range(3, 28, 5) for x in (-1.2, 0.0, 1.2)]
    return shaped(p, kids, "Profiles/RoadWide")


def bonus_cluster():
    p = RoadPath(line(16))
    kids = [egg_at(p, d, x) for d in (4, 5.5, 7, 10.5, 12) for x in (-1.0, 1.0)]
    return shaped(p, kids, "Profiles/RoadWide")


def bonus_hill():
    p = RoadPath(hill(24, 1.5))
    kids = [egg_at(p, d, x) for d in range(3, 22, 3) for x in ((-0.8, 0.8) if d % 2 else (0.0,))]
    return shaped(p, kids, "Profiles/RoadWide")


NEW_PIECES = {
    # first steps
    "GentleLeft": lambda: gentle(-30),
    "GentleRight": lambda: gentle(30),
    "EggRow": egg_row,
    "SlowSpinnerStraight": slow_spinner,
    # bends
    "SharpLeft": lambda: sharp(-90),
    "SharpRight": lambda: sharp(90),
    "SBendLeft": s_bend_left,
    "BankedLeft": lambda: banked_turn(-90),
    "BankedRight": lambda: banked_turn(90),
    # hills
    "Hill": lambda: hill_piece(2.5),
    "Dip": lambda: hill_piece(-2.0),
    "SteepRise": lambda: ramp_piece(3.0),
    "SteepDrop": lambda: ramp_piece(-3.0),
    "NarrowDrop": narrow_drop,
    "HillSlider": hill_slider,
    "DipSpinner": dip_spinner,
    "RiseHammer": rise_hammer,
    # sliders
    "SliderGateStraight": slider_gate,
    "SliderPair": slider_pair,
    "Narrowing": narrowing,
    # hammers
    "HammerStraight": hammer_straight,
    "HammerPairStraight": hammer_pair,
    # spinners
    "TimedSpinnerStraight": timed_spinner,
    "SpinnerPair": spinner_pair,
    # mixed
    "MixerGauntlet": mixer_gauntlet,
    "RiskyEggs": risky_eggs,
    "MixerAll": mixer_all,
    # stunts
    "Loop": loop_piece,
    "Spiral": spiral_piece,
    "Bridge": bridge_piece,
    "BridgeSlider": lambda: bridge_piece(slider=True),
    "ArchBridge": arch_bridge,
    # bonus
    "BonusWide": bonus_straight,
    "BonusWideRight": lambda: bonus_turn(90),
    "BonusWideLeft": lambda: bonus_turn(-60),
    "BonusWideS": lambda: bonus_s(5),
    "BonusWideSLeft": lambda: bonus_s(-5),
    "BonusWideLong": bonus_long,
    "BonusWideHill": bonus_hill,
    "BonusWideCluster": bonus_cluster,
    "BonusWideGentle": lambda: bonus_turn(30),
    "BonusWideSweepLeft": lambda: bonus_turn(-90),
}


def yaw_pitch(d):
    """Euler angles (degrees) of the rotation turning +Z onto direction d, with no roll."""
    x, y, z = d
    yaw = math.degrees(math.atan2(x, z))
    pitch = math.degrees(math.atan2(-y, math.hypot(x, z)))
    return [round(pitch, 4), round(yaw, 4), 0.0]


def author(tool, name, ops, extra=(), profile="Profiles/Road", components=()):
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
    piece["components"].append({"type": "SplineMeshRenderer", "_meshGenerationProfile": profile})
    piece["components"].extend(components)
    piece["children"].extend(extra)
    path.write_text(json.dumps(piece, indent=2) + "\n")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for name, ops in PIECE_SHAPES.items():
        if name == "LevelEnd":
            # A cut rather than a swing half around the train.
            anchor, preset = camera(None, "CamFinish", *FINISH_CAMERA, "Finish", speed=60.0)
            author(sys.argv[1], name, ops, FINISH + [anchor, nested("Zones/CameraFinish", [0, 0, 4])],
                   components=[{"type": "Platform", "playerAngles": [preset]}])
            continue
        author(sys.argv[1], name, ops)
    for name, (shape, children) in PIECES_WITH_CONTENT.items():
        author(sys.argv[1], name, PIECE_SHAPES[shape], children)
    for name, make in NEW_PIECES.items():
        path, children, profile, components = make()
        author(sys.argv[1], name, path.ops(), children, profile, components)
    return 0


if __name__ == "__main__":
    sys.exit(main())
