#!/usr/bin/env python3
"""scripts/clang_parse against a small build with a stand-in for clang: given a
build folder outside the source tree (as BUILD_DIR allows), it parses every unit of
the build, the tree's files and the batches the build made in its own folder alike,
leaves out only the framework's module sources, and fails naming a warning.

Usage: clang_parse_test.py <path to scripts/clang_parse>
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

SCRIPT = os.path.abspath(sys.argv[1])

# Records each unit it is given; the batch's unit warns once.
STAND_IN = """#!/bin/sh
for last; do :; done
echo "$last" >> "$PARSED"
case "$last" in
*velmora_app_1.cpp) echo "$last:3:5: warning: 'f' overrides a member function but is not marked 'override' \
[-Winconsistent-missing-override]" >&2 ;;
esac
exit 0
"""


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        tree, build, framework, tools = (os.path.join(work, name) for name in ("tree", "out", "juce", "bin"))
        units = {
            "tree": os.path.join(tree, "model", "song.cpp"),
            "batch": os.path.join(build, "velmora_batches", "velmora_app_1.cpp"),
            "framework": os.path.join(framework, "modules", "juce_core", "juce_core.cpp"),
        }
        for path in units.values():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as unit:
                unit.write("int f();\n")
        os.makedirs(os.path.join(tree, "scripts"))
        shutil.copy(SCRIPT, os.path.join(tree, "scripts", "clang_parse"))
        # The batch as CMake lists it: relative to the unit's own directory.
        database = [
            {"directory": build, "command": f"/usr/bin/c++ -I{tree} -o a.o -c {units['tree']}", "file": units["tree"]},
            {"directory": build, "command": "/usr/bin/c++ -include cmake_pch.hxx -o b.o -c velmora_batches/velmora_app_1.cpp",
             "file": "velmora_batches/velmora_app_1.cpp"},
            {"directory": build, "command": f"/usr/bin/c++ -o c.o -c {units['framework']}", "file": units["framework"]},
        ]
        with open(os.path.join(build, "compile_commands.json"), "w") as out:
            json.dump(database, out)
        os.makedirs(tools)
        for name in ("clang++", "clang++-14"):
            with open(os.path.join(tools, name), "w") as tool:
                tool.write(STAND_IN)
            os.chmod(os.path.join(tools, name), 0o755)
        parsed = os.path.join(work, "parsed")
        environment = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"), PARSED=parsed)
        done = subprocess.run([sys.executable, os.path.join(tree, "scripts", "clang_parse"), build, "1"],
                              env=environment, capture_output=True, text=True)
        given = open(parsed).read().split() if os.path.exists(parsed) else []
        given = [os.path.realpath(os.path.join(build, unit)) for unit in given]
        for kind in ("tree", "batch"):
            if os.path.realpath(units[kind]) not in given:
                failures.append(f"the {kind}'s unit was not parsed (parsed: {given})")
        if os.path.realpath(units["framework"]) in given:
            failures.append("the framework's module source was parsed")
        if done.returncode != 1:
            failures.append(f"exit status {done.returncode}, expected 1 for the batch's warning")
        if "[-Winconsistent-missing-override]" not in done.stdout:
            failures.append("the batch's warning is not named")
        if "2 units parsed" not in done.stdout:
            failures.append("the summary does not count the 2 units")
    if failures:
        print("clang_parse:\n  " + "\n  ".join(failures) + "\noutput:\n" + done.stdout + done.stderr)
        return 1
    print("clang_parse parses every unit of a build folder outside the tree.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
