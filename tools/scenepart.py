"""Writing a generated part of a scene: a whole template file that the main scene places with
"template". The same tree always gives the same bytes: keys in one fixed order (the loader reads
members in any order; an object's name and a component's type lead, its components and children
close, the rest sorted), numbers in Python's shortest round-trip spelling, and a value on one line
whenever it fits, so that a change to one widget shows as a change to a line or two."""
import argparse
import json
import os
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PARTS = ROOT / "assets" / "scenes" / "parts"

# Columns a value may take on its line before it is spread over several.
WIDTH = 120

FIRST = ("name", "template", "type", "component")
LAST = ("components", "children")


def ordered(keys):
    return sorted(keys, key=lambda k: (0, FIRST.index(k)) if k in FIRST else
                  (2, LAST.index(k)) if k in LAST else (1, k))


def flat(value):
    if isinstance(value, dict):
        return "{" + ", ".join(f"{json.dumps(k, ensure_ascii=False)}: {flat(value[k])}" for k in ordered(value)) + "}"
    if isinstance(value, list):
        return "[" + ", ".join(flat(v) for v in value) + "]"
    return json.dumps(value, ensure_ascii=False)


def dumps(value, indent=0, column=None):
    """value's text at `indent`, its first line starting at `column` (default: the indent)."""
    column = indent if column is None else column
    line = flat(value)
    if column + len(line) <= WIDTH or not isinstance(value, (dict, list)) or not value:
        return line
    pad = " " * (indent + 2)
    if isinstance(value, dict):
        items = []
        for k in ordered(value):
            key = f"{pad}{json.dumps(k, ensure_ascii=False)}: "
            items.append(key + dumps(value[k], indent + 2, len(key)))
    else:
        items = [pad + dumps(v, indent + 2) for v in value]
    return ("{" if isinstance(value, dict) else "[") + "\n" + ",\n".join(items) + "\n" + " " * indent + \
        ("}" if isinstance(value, dict) else "]")


def out_folder(description):
    """The folder named by --out (the committed parts when none is given)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--out", type=Path, default=PARTS,
                        help="folder to write the part into (default: assets/scenes/parts)")
    return parser.parse_args().out


def write(folder, name, tree):
    """Replaces folder/name with the tree's text: a crash leaves the old file or the new one."""
    text = dumps(tree) + "\n"
    # What the loader would refuse must not be written.
    json.loads(text)
    Path(folder).mkdir(parents=True, exist_ok=True)
    target = Path(folder) / name
    tmp = target.with_name(target.name + ".tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, target)
    try:
        print(f"{target.relative_to(ROOT)} written")
    except ValueError:
        print(f"{target} written")
