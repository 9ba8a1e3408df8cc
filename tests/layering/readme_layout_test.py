#!/usr/bin/env python3
"""Holds the top README's layout list to cmake/velmora_layers.txt: every folder
of the layer file is named (a name such as `desktop/<area>/` covers every
folder below desktop/), in the layer file's order, and every other name in the
list is a folder of the tree. Before the real files, the check runs on small
variants of them that each break one rule, so a check that passes everything
fails here.

Usage: readme_layout_test.py <source tree>
"""

import os
import re
import sys

SOURCE = os.path.abspath(sys.argv[1])

# "- `app/`, `selfchecks/`: the application ..." -> the names before the colon.
BULLET = re.compile(r"^- ((?:`[^`]+`(?:, | and )?)+):")
NAME = re.compile(r"`([^`]+)`")


def read_layers(text):
    """[(folder, level)] in the file's order."""
    folders = []
    level = 0
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        level += 1
        if ":" in line:
            line = line.split(":", 1)[1]
        folders += [(folder, level) for folder in line.split()]
    return folders


def read_layout(text):
    """[(name without the trailing slash, README line)] of the Layout section's bullets."""
    names = []
    inside = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("## "):
            inside = line.strip() == "## Layout"
            continue
        match = BULLET.match(line) if inside else None
        if match:
            names += [(name.rstrip("/"), number) for name in NAME.findall(match.group(1))]
    return names


def covers(name, folder):
    """`desktop/<area>` covers desktop/shell; other names cover only themselves."""
    parts, wanted = name.split("/"), folder.split("/")
    return len(parts) == len(wanted) and all(
        p == w or (p.startswith("<") and p.endswith(">")) for p, w in zip(parts, wanted))


def check(readme, layers, is_folder):
    problems = []
    folders = read_layers(layers)
    names = read_layout(readme)
    if not names:
        return ["README.md has no bullets under \"## Layout\"."]
    for folder, level in folders:
        if not any(covers(name, folder) for name, _ in names):
            problems.append(f"README.md's layout list leaves out `{folder}/`, a library on line "
                            f"{level} of the layers in cmake/velmora_layers.txt.")
    previous = None
    for name, number in names:
        levels = [level for folder, level in folders if covers(name, folder)]
        if not levels:
            if not is_folder(name):
                problems.append(f"README.md:{number}: `{name}/` is neither in "
                                "cmake/velmora_layers.txt nor a folder of the tree.")
            continue
        if previous is not None and min(levels) < previous[1]:
            problems.append(f"README.md:{number}: `{name}/` is listed after `{previous[0]}/`, "
                            "but comes before it in cmake/velmora_layers.txt.")
        previous = (name, max(levels))
    return problems


def is_tree_folder(name):
    if "<" in name:  # `tests/<folder>/`: its parent must exist
        name = name.split("<", 1)[0]
    return os.path.isdir(os.path.join(SOURCE, name))


def main():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    with open(os.path.join(SOURCE, "cmake", "velmora_layers.txt"), encoding="utf-8") as f:
        layers = f.read()

    swapped = readme.replace("- `model/`:", "- `tmp_model/`:").replace("- `patterns/`:", "- `model/`:")
    swapped = swapped.replace("- `tmp_model/`:", "- `patterns/`:")
    cases = [
        # (what the variant breaks, README text, layer text, a line the check must print)
        ("a library missing from the list", readme, layers.replace("\npersistence\n", "\npersistence\nmixdown\n"),
         "leaves out `mixdown/`"),
        ("a desktop area missing from the list",
         readme.replace("- `desktop/<area>/`:", "- `desktop/shell/`:"), layers, "leaves out `desktop/timeline/`"),
        ("two libraries listed out of order", swapped, layers, "`audio_processing/` is listed after `patterns/`"),
        ("a name that is nothing", readme.replace("- `bench/`:", "- `benches/`:"), layers,
         "`benches/` is neither in cmake/velmora_layers.txt nor a folder"),
        ("no layout section", readme.replace("## Layout", "## Folders"), layers, "no bullets"),
    ]
    failed = False
    for what, readme_text, layers_text, expected in cases:
        problems = check(readme_text, layers_text, is_tree_folder)
        if not any(expected in problem for problem in problems):
            print(f"The check missed {what}: expected a line with '{expected}', got {problems}")
            failed = True

    for problem in check(readme, layers, is_tree_folder):
        print(problem)
        failed = True
    if failed:
        return 1
    print("README.md's layout list names every library of cmake/velmora_layers.txt in its order.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
