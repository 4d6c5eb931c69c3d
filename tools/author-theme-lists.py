#!/usr/bin/env python3
"""Writes the theme pool (levelThemePool of the LevelManager) into assets/scenes/parts/ThemeLists.json:
the themes along the progression, their colour themes, level descriptions, loop intervals and decor.
The part places the level names (assets/scenes/parts/LevelNames.json, written by levelnames set) and
sets the pool over them; assets/scenes/Main.json places the part as its LevelManager object.

A theme is left after five wins (the unlock panel fills a fifth per win), the first theme after the
game's first win, so every later theme holds levels 5t-3 to 5t+1 of the game: its fourth level falls
on a bonus level (every fifth level) and is built from the Bonus pool. The first theme plays only its
first level. Lengths grow through a theme; past the last themes the pool cycles from the fourth, and
its last entry is only played from a stored theme index.

usage: tools/author-theme-lists.py [--out FOLDER]
"""
import scenepart

# Regular levels of a theme, in play order, as (pool, pieces): four of them are played (see PLAYED),
# with the bonus level put in at the fourth place.
THEMES = [
    ("Meadow", ["MeadowSpring", "MeadowDusk"],
     [("PoolTypeA", 2), ("PoolTypeA", 3), ("PoolTypeA", 3), ("PoolTypeB", 3),
      ("PoolTypeA", 4), ("PoolTypeB", 4), ("PoolTypeA", 5), ("PoolTypeB", 5)], (4, 4),
     {}),
    ("Sunset", ["SunsetGolden", "SunsetDusk"],
     [("PoolTypeB", 4), ("PoolTypeA", 5), ("PoolTypeB", 5), ("PoolTypeA", 6),
      ("PoolTypeB", 6), ("PoolTypeA", 6), ("PoolTypeB", 7), ("PoolTypeB", 7)], (5, 6),
     {"TreePine": ["Palm"]}),
    ("Desert", ["DesertNoon", "DesertDusk"],
     [("PoolTypeC", 4), ("PoolTypeB", 5), ("PoolTypeC", 5), ("PoolTypeA", 6),
      ("PoolTypeC", 6), ("PoolTypeB", 7), ("PoolTypeC", 7), ("PoolTypeC", 8)], (5, 6),
     {"TreePine": ["Cactus", "CactusTall"], "TreeRound": ["CactusTall"], "Bush": ["Cactus"]}),
    ("Frost", ["FrostMorning", "FrostTwilight"],
     [("PoolTypeD", 4), ("PoolTypeC", 5), ("PoolTypeD", 5), ("PoolTypeB", 6),
      ("PoolTypeD", 5), ("PoolTypeC", 7), ("PoolTypeD", 6), ("PoolTypeD", 6)], (5, 6),
     {"TreePine": ["SnowPine"], "TreeRound": ["SnowPine"], "Bush": ["SnowRock"], "Rock": ["SnowRock"],
      "RockPile": ["Crystal"]}),
    ("Night", ["NightMoonlit", "NightMidnight"],
     [("PoolTypeE", 4), ("PoolTypeD", 5), ("PoolTypeE", 5), ("PoolTypeC", 6),
      ("PoolTypeE", 5), ("PoolTypeD", 6), ("PoolTypeE", 6), ("PoolTypeE", 6)], (6, 6),
     {"TreeRound": ["Lamp"], "Bush": ["Crystal"], "RockPile": ["Crystal"]}),
    ("Candy", ["CandyCotton", "CandyBerry"],
     [("Wheel1", 4), ("PoolTypeE", 5), ("Wheel1", 5), ("PoolTypeD", 6),
      ("Wheel1", 5), ("PoolTypeC", 7), ("Wheel1", 6), ("Wheel1", 6)], (6, 6),
     {"TreePine": ["Lollipop"], "TreeRound": ["Lollipop"], "Bush": ["Gumdrop"], "Rock": ["Gumdrop"],
      "RockPile": ["Gumdrop"]}),
    ("Ocean", ["OceanLagoon", "OceanDeep"],
     [("Mixer1", 4), ("Wheel1", 5), ("Mixer1", 5), ("PoolTypeE", 6),
      ("Mixer1", 5), ("PoolTypeD", 6), ("Mixer1", 6), ("Mixer1", 6)], (6, 6),
     {"TreePine": ["Palm"], "TreeRound": ["Coral"], "Bush": ["Coral"], "RockPile": ["Coral"]}),
    ("Autumn", ["AutumnHarvest", "AutumnDusk"],
     [("Asansor", 3), ("Mixer1", 5), ("Asansor", 4), ("Wheel1", 6),
      ("Asansor", 4), ("Mixer1", 6), ("Asansor", 5), ("Asansor", 5)], (6, 6),
     {"Bush": ["Pumpkin"], "RockPile": ["Pumpkin"]}),
]

# The last entry, never reached by advancing: every palette and the late pools.
FINALE = ("Finale", [("Mixer1", 4), ("Asansor", 5), ("Wheel1", 6), ("PoolTypeE", 6),
                     ("PoolTypeD", 6), ("Mixer1", 6), ("Asansor", 5), ("Wheel1", 6)], (6, 6))


# Which of the listed regular levels a theme plays, in order.
PLAYED = [0, 2, 5, 7]


def levels_of(regular, bonus):
    out = [{"poolType": regular[i][0], "levelLength": regular[i][1]} for i in PLAYED]
    out.insert(3, {"poolType": "Bonus", "levelLength": bonus[1]})
    return out


def entry(palettes, regular, bonus, decor):
    return {
        "themeList": [f"Themes/{p}" for p in palettes],
        "levels": levels_of(regular, bonus),
        # Only reached from a stored index beyond the theme (older progress): its regular levels.
        "loopLevelIntervals": [[0, 2], [4, 4]],
        "decorItems": [{"item": item, "variants": [f"Decor/Items/{v}" for v in variants]}
                       for item, variants in decor.items()],
    }


def pool():
    themes = [entry([name] + variants, regular, bonus, decor)
              for name, variants, regular, bonus, decor in THEMES]
    everything = [p for name, variants, *_ in THEMES for p in [name] + variants]
    themes.append(entry(everything, FINALE[1], FINALE[2], {}))
    return themes


def build():
    # One object has one LevelManager: its fields come from two generated parts, the pool laid over
    # the level names, and the main scene sets the rest.
    return {"name": "LevelManager", "template": "scenes/parts/LevelNames",
            "components": [{"type": "LevelManager", "levelThemePool": pool()}]}


def main():
    scenepart.write(scenepart.out_folder("Writes the theme pool of the main scene."), "ThemeLists.json", build())


if __name__ == "__main__":
    main()
