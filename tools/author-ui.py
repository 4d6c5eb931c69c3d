#!/usr/bin/env python3
"""Writes the interface of the main scene: assets/scenes/parts/UI.json, the whole "UI" object that
assets/scenes/Main.json places, with its screens laid out on the 1080 x 1920 reference canvas (x
right, y up, canvas units = pixels of the reference), its managers and their references (written
relative to the UI object, as references inside a placed template are).

Screens: before game (title, the five-level cycle markers, a pulsing hand with "HOLD TO RUN" over
the start area), in game (progress bar with the current and next level in circles), win (burst,
unlock picture filling, percentage, "CONTINUE"), fail (a calm panel, "RETRY"), bonus (a banner),
the coin counter, the music and effects toggles, and a white flash for the blink between levels.
The theme pictures follow the theme pool in assets/scenes/parts/ThemeLists.json: run
tools/author-theme-lists.py first when the pool changes.

usage: tools/author-ui.py [--out FOLDER]
"""
import json

import scenepart

THEME_LISTS = scenepart.PARTS / "ThemeLists.json"

WHITE = "#FFFFFF"
SHADOW = [0, 0, 0, 0.35]
# Titles and big numbers: a dark rim so that white letters read on the lightest sky.
OUTLINE = [0.08, 0.1, 0.22, 0.8]


def title(value, size, **kw):
    c = text(value, size, **kw)
    c["outlineColor"] = OUTLINE
    c["outlineWidth"] = 5
    return c


def rect(anchor, size, offset=(0, 0), pivot=None, anchor_max=None):
    """A widget of `size` whose pivot (default: the anchor) sits `offset` from the anchor point."""
    return {"type": "UIRect", "anchorMin": list(anchor), "anchorMax": list(anchor_max or anchor),
            "pivot": list(pivot or anchor), "size": list(size), "offset": list(offset)}


def stretch():
    return rect((0, 0), (0, 0), anchor_max=(1, 1), pivot=(0.5, 0.5))


def image(color=WHITE, sprite=None, radius=0, fill=None, amount=None):
    c = {"type": "Image", "color": color}
    if sprite:
        c["sprite"] = sprite
    if radius:
        c["cornerRadius"] = radius
    if fill:
        c["fillMethod"] = fill
        c["fillAmount"] = amount if amount is not None else 1
    return c


def text(value, size, font="Lato-Black", color=WHITE, align=None, shadow=6):
    c = {"type": "TextLabel", "text": value, "font": font, "fontSize": size, "color": color}
    if align:
        c["alignment"] = align
    if shadow:
        c["shadowColor"] = SHADOW
        c["shadowOffset"] = [0, -shadow]
    return c


def obj(name, components=(), children=(), active=True, position=None):
    o = {"name": name}
    if not active:
        o["active"] = False
    if position:
        o["position"] = list(position)
    if components:
        o["components"] = list(components)
    if children:
        o["children"] = list(children)
    return o


# Buttons sink by their darker 8 px bottom edge while a finger is on them.
EDGE = 8


def click(*calls, pressed_sprite=None):
    c = {"type": "Button", "onClick": ['SoundManager.PlayOne("Click")'] + list(calls), "pressDepth": EDGE}
    if pressed_sprite:
        c["pressedSprite"] = pressed_sprite
    return c


def button(name, sprite, label, size, offset, *calls):
    # The label sits on the face, above the darker bottom edge; pressed, the face covers the edge.
    return obj(name, [rect((0.5, 0), size, offset, pivot=(0.5, 0)), click(*calls, pressed_sprite=sprite + "Pressed"),
                      image(sprite=sprite)],
               [obj("Label", [rect((0.5, 0.5), (size[0], size[1] - 8), (0, 4)), text(label, 96, shadow=5)])])


CENTER = (0.5, 0.5)
TOP = (0.5, 1)

# ---- before game ----
MARKER_X = [-300, -150, 0, 150]
cycle = obj("Cycle", [rect(TOP, (760, 140), (0, -470))], [
    obj("LineBack", [rect(CENTER, (600, 16)), image([0, 0, 0, 0.25], radius=8)]),
    obj("Line", [rect(CENTER, (600, 16)), image(WHITE, radius=8, fill="Horizontal", amount=0)]),
    obj("Dots", children=[obj(f"Dot{i}", [rect(CENTER, (44, 44), (x, 0)), image([0, 0, 0, 0.3], radius=22)])
                          for i, x in enumerate(MARKER_X)] +
        [obj("Dot4", [rect(CENTER, (116, 116), (300, 0)), image(sprite="Sprites/Bonus")])]),
] + [obj(f"Check{i}", [rect(CENTER, (84, 84), (x, 0)), image(sprite="Sprites/Check")], active=False)
     for i, x in enumerate(MARKER_X)]
  + [obj(f"Current{i}", [rect(CENTER, (92, 92), (x, 0)), image(sprite="Sprites/Current")], active=False)
     for i, x in enumerate(MARKER_X)])

before = obj("BeforeGame", active=False, children=[
    obj("Header", [rect((0, 1), (0, 220), (0, -200), pivot=TOP, anchor_max=(1, 1))],
        [obj("LevelText", [title("LEVEL 1", 150)])]),
    cycle,
    # The whole lower part of the screen starts the level: a player taps where the hand shows.
    # It starts on the finger's press, so that the same finger held on runs the train at once.
    obj("StartButton", [rect((0, 0), (0, 0), anchor_max=(1, 0.45), pivot=(0.5, 0)),
                        dict(click("GameManager.BeforeGameStartButton()"), actOnPress=True)], [
        obj("Hand", [rect((0.5, 0), (160, 200), (40, 450), pivot=(0.5, 0.5)), image(sprite="Sprites/Hand"),
                     {"type": "UIAnimate", "pulseScale": 0.85, "pulsePeriod": 1.0}]),
        obj("Hint", [rect((0.5, 0), (900, 140), (0, 200), pivot=(0.5, 0)), text("HOLD TO RUN", 96)]),
    ]),
])

# ---- in game ----
def circle(name, x, color):
    return obj(name, [rect(CENTER, (120, 120), (x, 0)), image(color, radius=60)])


def number(name, x, value):
    # Inside its circle whatever the number's length: a long one is drawn smaller.
    label = text(value, 64)
    label["shrinkToFit"] = True
    return obj(name, [rect(CENTER, (96, 96), (x, 0)), label])


in_game = obj("InGame", active=False, children=[
    obj("Bar", [rect(TOP, (900, 120), (0, -150))], [
        circle("CurrentCircle", -390, "#4D96FF"),
        circle("NextCircle", 390, "#FF5A5F"),
        obj("Track", [rect(CENTER, (620, 36))], [
            obj("Back", [rect((0, 0), (12, 12), anchor_max=(1, 1), pivot=CENTER), image([0, 0, 0, 0.3], radius=24)]),
            obj("Fill", [stretch(), image("#FFD166", radius=18, fill="Horizontal", amount=0)]),
            obj("Start", position=(310, 0, 0)),
            obj("End", position=(-310, 0, 0)),
            obj("Marker", [rect(CENTER, (52, 52)), image(WHITE, radius=26)], position=(-310, 0, 0)),
        ]),
        number("Current", -390, "1"),
        number("Next", 390, "2"),
    ]),
    # The eggs the train carries: what the level will bank as coins.
    obj("Eggs", [rect(TOP, (240, 96), (0, -290), pivot=CENTER), image([0, 0, 0, 0.25], radius=48)], [
        obj("Icon", [rect((0, 0.5), (72, 72), (16, 0), pivot=(0, 0.5)), image(sprite="Sprites/Egg")]),
        obj("EggText", [rect((0, 0.5), (130, 96), (100, 0), pivot=(0, 0.5)), text("0", 64, align="Left", shadow=4)]),
    ]),
])

# ---- win ----
UNLOCK_Y = 120
win = obj("Win", [{"type": "OnEnableCalls", "calls": ['SoundManager.PlayOne("Win")', "CoinCounter.CountUp()"]}],
          active=False, children=[
    obj("Shade", [stretch(), image([0.05, 0.08, 0.2, 0.35])]),
    obj("Title", [rect(TOP, (1000, 180), (0, -200)), title("LEVEL COMPLETE!", 110)]),
    obj("Burst", [rect(CENTER, (1100, 1100), (0, UNLOCK_Y)), image([1, 0.95, 0.7, 0.8], sprite="Sprites/Burst"),
                  {"type": "UIAnimate", "pulseScale": 1.08, "pulsePeriod": 2.0}]),
    obj("Unlock", [rect(CENTER, (560, 560), (0, UNLOCK_Y))], [
        # Played when a theme is unlocked, restarted by switching it off and on: a flash of light
        # that dies away like a particle burst.
        obj("Particle", [stretch(), {"type": "UIGroup", "opacity": 0},
                         {"type": "UIAnimate", "fadeFrom": 1, "fadeTo": 0, "fadeDelay": 1.5, "fadeSeconds": 1.0}], [
            obj("Glow", [rect(CENTER, (1000, 1000)), image([1, 0.9, 0.4, 1], sprite="Sprites/Glow")]),
            obj("Unlocked", [rect((0.5, 1), (900, 140), (0, 40), pivot=(0.5, 0)),
                             title("NEW THEME!", 100, color="#FFD166")]),
        ]),
        obj("Frame", [rect(CENTER, (600, 600)), image(WHITE, radius=84)]),
        obj("Back", [stretch(), image([0.3, 0.3, 0.36, 1], radius=64)]),
        obj("Front", [stretch(), image(WHITE, radius=64, fill="Radial", amount=0)]),
        obj("Percent", [rect((0.5, 0), (560, 200), (0, -40), pivot=(0.5, 1)), title("%0", 150)]),
        obj("CoinsGained", [rect((0.5, 0), (560, 100), (0, -240), pivot=(0.5, 1)), title("", 72, color="#FFD166")]),
    ]),
    button("ContinueButton", "Sprites/ButtonGreen", "CONTINUE", (640, 200), (0, 230),
           "GameManager.WinToBeforeFunction()"),
])

# ---- fail ----
fail = obj("Fail", [{"type": "OnEnableCalls", "calls": ['SoundManager.PlayOne("Fail")']}], active=False, children=[
    obj("Shade", [stretch(), image([0.05, 0.06, 0.15, 0.4])]),
    obj("Panel", [rect(CENTER, (860, 520), (0, 200)), image([0.18, 0.23, 0.35, 0.92], radius=32)], [
        obj("Title", [rect(TOP, (800, 180), (0, -90)), title("LEVEL FAILED", 110)]),
        obj("Message", [rect(TOP, (800, 200), (0, -270)),
                        text("The eggs did not make it.\nGive it another go!", 60, font="Lato-Bold", shadow=4)]),
    ]),
    button("RetryButton", "Sprites/ButtonOrange", "RETRY", (640, 200), (0, 480),
           "GameManager.WinToBeforeFunction()"),
])

# ---- bonus ----
bonus = obj("Bonus", active=False, children=[
    obj("Banner", [rect(TOP, (900, 260), (0, -650)), image([1, 0.72, 0.01, 0.9], radius=32)], [
        obj("Title", [rect(TOP, (880, 150), (0, -20)), title("BONUS LEVEL", 120)]),
        obj("Message", [rect(TOP, (880, 80), (0, -165)), text("Collect every egg!", 60, font="Lato-Bold", shadow=4)]),
    ]),
])

# ---- always there ----
coins = obj("Coins", [rect(TOP, (260, 96), (0, -78), pivot=CENTER), image([0, 0, 0, 0.25], radius=48)], [
    obj("Icon", [rect((0, 0.5), (72, 72), (16, 0), pivot=(0, 0.5)), image(sprite="Sprites/Coin")]),
    obj("CoinText", [rect((0, 0.5), (150, 96), (100, 0), pivot=(0, 0.5)), text("0", 64, align="Left", shadow=4)]),
])


def toggle(name, corner, offset):
    # The UIManager gives the toggles their on and off pictures.
    return obj(name, [rect(corner, (100, 100), offset), click(), image([1, 1, 1, 1], radius=30)])


music = toggle("MusicButton", (0, 1), (30, -30))
sfx = toggle("SfxButton", (1, 1), (-30, -30))
# A white flash over everything when a new level comes up; restarted by the blink.
blink = obj("Blink", [stretch(), image(WHITE), {"type": "UIGroup", "opacity": 0},
                      {"type": "UIAnimate", "fadeFrom": 0.7, "fadeTo": 0, "fadeSeconds": 0.35}], active=False)

# ---- managers (references are paths below the UI object) ----
ui_manager = {
    "type": "UIManager",
    "_beforeGame": "BeforeGame", "_inGameUI": "InGame", "_winUI": "Win", "_failUI": "Fail", "_bonusUI": "Bonus",
    # Seconds each screen waits before it shows.
    "_beforeDelay": 0, "_inGameDelay": 0, "_winDelay": 0.5, "_failDelay": 0.5, "_bonusDelay": 0,
    "_levelText": "BeforeGame/Header/LevelText",
    "_inGameLevelText": "InGame/Bar/Current", "_inGameNextLevelText": "InGame/Bar/Next",
    "_coinText": "Coins/CoinText",
    "_coinGainedThisLevelText": "Win/Unlock/CoinsGained",
    "_blinkObject": "Blink",
    "musicButton": "MusicButton", "sfxButton": "SfxButton",
    "musicActive": "Sprites/MusicOn", "musicMuted": "Sprites/MusicOff",
    "sfxActive": "Sprites/SfxOn", "sfxMuted": "Sprites/SfxOff",
}
progress_bar = {
    "type": "ProgressBarManager",
    "_checks": [f"BeforeGame/Cycle/Check{i}" for i in range(len(MARKER_X))],
    "_currents": [f"BeforeGame/Cycle/Current{i}" for i in range(len(MARKER_X))],
    "levelFill": "BeforeGame/Cycle/Line",
    "_start": "InGame/Bar/Track/Start", "_end": "InGame/Bar/Track/End",
    "_mid": "InGame/Bar/Track/Marker", "_fill": "InGame/Bar/Track/Fill",
}


def theme_pictures():
    # One picture per theme, in the order the theme pool unlocks them: the first cycle of five wins
    # unlocks the pool's third theme list (the first two are played before it).
    if not THEME_LISTS.is_file():
        raise SystemExit(f"{THEME_LISTS}: not found; run tools/author-theme-lists.py first")
    part = json.loads(THEME_LISTS.read_text())
    manager = next(c for c in part["components"] if c["type"] == "LevelManager")
    # Each theme list's leading palette names its picture (tools/theme-pictures.sh draws them).
    pool = [theme_list["themeList"][0].split("/")[-1] for theme_list in manager["levelThemePool"]]
    order = pool[2:] + pool[:2]
    return [f"Sprites/Theme{name}" for name in dict.fromkeys(order)]


def build():
    open_theme = {"type": "OpenThemeManager", "_imgs": theme_pictures(),
                  "_frontImg": "Win/Unlock/Front", "_backImg": "Win/Unlock/Back",
                  "_text": "Win/Unlock/Percent", "_particle": "Win/Unlock/Particle"}
    coin_counter = {"type": "CoinCounter", "_eggText": "InGame/Eggs/EggText"}
    canvas = {"type": "Canvas", "referenceResolution": [1080, 1920]}
    # Later siblings draw over earlier ones: the screens, then the counters and toggles, then the flash.
    children = [before, in_game, win, fail, bonus, coins, music, sfx, blink]
    return obj("UI", [ui_manager, progress_bar, open_theme, coin_counter, canvas], children)


def main():
    scenepart.write(scenepart.out_folder("Writes the main scene's interface."), "UI.json", build())


if __name__ == "__main__":
    main()
