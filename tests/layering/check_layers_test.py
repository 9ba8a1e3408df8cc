#!/usr/bin/env python3
"""The layering check against small trees: a clean tree passes, and each kind
of break (an upward or sideways include, JUCE in a model header, an include
without its link, a header needing a private link, a link nobody uses) fails
with a line naming it. The trees use the real layer file, so an upward include
here is upward in Velmora too.

Usage: check_layers_test.py <path to scripts/check_layers>
"""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import sys
import tempfile

CHECK = os.path.abspath(sys.argv[1])
LAYERS = os.path.join(os.path.dirname(CHECK), "..", "cmake", "velmora_layers.txt")

# The check is a script without a suffix; load it as a module and run it in-process.
_loader = importlib.machinery.SourceFileLoader("check_layers", CHECK)
_spec = importlib.util.spec_from_loader("check_layers", _loader)
CHECKER = importlib.util.module_from_spec(_spec)
_loader.exec_module(CHECKER)

# The real order with a sub-folder of the take model as a library of its own above the document.
with open(LAYERS, encoding="utf-8") as _f:
    SUB_FOLDER_LAYERS = _f.read().replace("\ndocument\n", "\ndocument\ntake_archive: recording_store/archive\n")
assert "take_archive" in SUB_FOLDER_LAYERS

# Links of the small tree: library|folders|public links|private links.
LINKS = """model|model|storage|juce
storage|storage||
document|document|model|
instruments|instruments|model|
delivery|delivery||
engine|engine|model document|
"""

CLEAN = {
    "storage/files.h": "#pragma once\n#include <string>\n",
    "model/song.h": '#pragma once\n#include "model/track.h"\n#include "storage/files.h"\n',
    "model/track.h": "#pragma once\n",
    "model/texts.cpp": '#include "model/song.h"\n#include <juce_core/juce_core.h>\n',
    "document/session.cpp": '#include "model/song.h"\n',
    "instruments/synth.cpp": '#include "model/song.h"\n',
    "delivery/sink.cpp": "#include <vector>\n",
}

CASES = [
    # (name, files added to the clean tree, links replaced or None, expected line or None
    #  [, layer file text])
    ("a clean tree passes", {}, None, None),
    ("an upward include fails", {"model/undo.h": '#include "document/session.h"\n'}, None,
     "model/undo.h:1: document/session.h: model/ may not include document/"),
    ("a sideways include fails", {"instruments/out.cpp": '#include "delivery/sink.h"\n'}, None,
     "instruments/ may not include delivery/"),
    ("JUCE in a model header fails", {"model/view.h": "#include <juce_gui_basics/juce_gui_basics.h>\n"},
     None, "model/view.h:1: juce_gui_basics/juce_gui_basics.h: model/ headers stay free of JUCE"),
    ("an include without its link fails",
     {"document/import.cpp": "#include <juce_audio_formats/juce_audio_formats.h>\n"}, None,
     "document/import.cpp:1: juce_audio_formats/juce_audio_formats.h: velmora_document does not link juce"),
    ("a folder include without its link fails", {"document/files.cpp": '#include "storage/files.h"\n'}, None,
     "velmora_document does not link storage"),
    ("an unused link fails", {}, LINKS.replace("delivery|delivery||", "delivery|delivery|storage|"),
     "velmora_delivery links storage, which none of its files include"),
    ("a private link is not enough for a header", {"document/import.h": "#include <lame/lame.h>\n"},
     LINKS.replace("document|document|model|", "document|document|model|lame"),
     "document/import.h:1: lame/lame.h: a header's include needs a public link (DEPS) of lame in velmora_document"),
    # A sub-folder with a library of its own above the document: its files may include
    # the document, the rest of its parent folder still may not.
    ("a sub-folder library sits on its own line",
     {"recording_store/take.h": "#pragma once\n",
      "recording_store/archive/save.cpp": '#include "document/session.h"\n#include "recording_store/take.h"\n'},
     LINKS + "recording_store|recording_store||\ntake_archive|recording_store/archive|document recording_store|\n",
     None, SUB_FOLDER_LAYERS),
    ("a sub-folder library does not lift its parent",
     {"recording_store/take.cpp": '#include "document/session.h"\n',
      "recording_store/archive/save.cpp": '#include "document/session.h"\n'},
     LINKS + "recording_store|recording_store|document|\ntake_archive|recording_store/archive|document|\n",
     "recording_store/take.cpp:1: document/session.h: recording_store/ may not include document/", SUB_FOLDER_LAYERS),
    # The desktop's areas are libraries named after their folders (desktop/shell builds
    # velmora_desktop_shell); they sit on one line, so an area sees the shell below it
    # and never another area.
    ("an area may include the shell",
     {"desktop/shell/edits.h": "#pragma once\n",
      "desktop/timeline/view.cpp": '#include "desktop/shell/edits.h"\n'},
     LINKS + "desktop_shell|desktop/shell||\ndesktop_timeline|desktop/timeline|desktop_shell|\n", None),
    ("an area including another area fails",
     {"desktop/shell/edits.h": "#pragma once\n",
      "desktop/piano_roll/roll.h": "#pragma once\n",
      "desktop/timeline/view.cpp": '#include "desktop/shell/edits.h"\n#include "desktop/piano_roll/roll.h"\n'},
     LINKS + "desktop_shell|desktop/shell||\ndesktop_timeline|desktop/timeline|desktop_shell|\n"
     "desktop_piano_roll|desktop/piano_roll||\n",
     "desktop/timeline/view.cpp:2: desktop/piano_roll/roll.h: desktop/timeline/ may not include desktop/piano_roll/"),
    ("an area including the workspace fails",
     {"desktop/workspace/workspace.h": "#pragma once\n",
      "desktop/timeline/view.cpp": '#include "desktop/workspace/workspace.h"\n'},
     LINKS + "desktop_timeline|desktop/timeline||\ndesktop_workspace|desktop/workspace||\n",
     "desktop/timeline/ may not include desktop/workspace/"),
    ("an area without its link to the shell fails",
     {"desktop/shell/edits.h": "#pragma once\n",
      "desktop/timeline/view.cpp": '#include "desktop/shell/edits.h"\n'},
     LINKS + "desktop_shell|desktop/shell||\ndesktop_timeline|desktop/timeline||\n",
     "velmora_desktop_timeline does not link desktop_shell"),
]


def run(files, links, layers=None):
    with tempfile.TemporaryDirectory() as tree:
        layers_path = LAYERS
        if layers is not None:
            layers_path = os.path.join(tree, "layers.txt")
            with open(layers_path, "w", encoding="utf-8") as f:
                f.write(layers)
        for relative, text in {**CLEAN, **files}.items():
            path = os.path.join(tree, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        links_path = os.path.join(tree, "links.txt")
        with open(links_path, "w", encoding="utf-8") as f:
            f.write(links)
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            code = CHECKER.main(["--source", tree, "--links", links_path, "--layers", layers_path])
        return code, output.getvalue()


def main():
    failures = 0
    for name, files, links, expected, *layers in CASES:
        code, output = run(files, links or LINKS, *layers)
        if expected is None:
            ok = code == 0
        else:
            ok = code == 1 and expected in output
        if not ok:
            failures += 1
            print(f"FAILED: {name}: exit {code}, expected {expected!r}\n{output}")
        else:
            print(f"ok: {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
