#!/usr/bin/env python3
"""The include check against small trees and a small stand-in for JUCE: a clean
tree passes, each kind of miss (a JUCE module, a type, a free function or a
namespace of the tree that the file's includes do not reach) fails with a line
naming what to include, and the declarations that make a name known without its
header (forward, nested, local, a member, a test's suite name) pass.

Usage: check_includes_test.py <path to scripts/check_includes>
"""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import sys
import tempfile

CHECK = os.path.abspath(sys.argv[1])

# The check is a script without a suffix; load it as a module and run it in-process.
_loader = importlib.machinery.SourceFileLoader("check_includes", CHECK)
_spec = importlib.util.spec_from_loader("check_includes", _loader)
CHECKER = importlib.util.module_from_spec(_spec)
_loader.exec_module(CHECKER)

# Three modules in JUCE's layout: each header names its dependencies, and the
# classes sit at the start of a line in the module's own headers.
JUCE = {
    "juce_core/juce_core.h": "/*\n  ID:                 juce_core\n  dependencies:\n*/\n"
                             '#include "text/juce_String.h"\n',
    "juce_core/text/juce_String.h": "namespace juce {\nclass JUCE_API  String\n{\n};\n}\n",
    "juce_audio_basics/juce_audio_basics.h": "/*\n  ID:                 juce_audio_basics\n"
                                             "  dependencies:       juce_core\n*/\n",
    "juce_audio_basics/buffers/juce_AudioBuffer.h": "namespace juce {\ntemplate <typename Type>\n"
                                                    "class AudioBuffer\n{\n};\n}\n",
    "juce_audio_formats/juce_audio_formats.h": "/*\n  ID:                 juce_audio_formats\n"
                                               "  dependencies:       juce_audio_basics\n*/\n",
    "juce_audio_formats/codecs/juce_WavAudioFormat.h": "namespace juce {\n"
                                                       "class JUCE_API  WavAudioFormat  : public AudioFormat\n{\n"
                                                       "    class Reader;\n};\n}\n",
}

CLEAN = {
    "model/song.h": "#pragma once\n#include <string>\nnamespace velmora {\nstruct Song {\n    std::string name;\n};\n"
                    "Song emptySong();\n} // namespace velmora\n",
    "model/song_text.h": '#pragma once\n#include "model/song.h"\nnamespace velmora {\n'
                         "std::string\nsongTitle(const Song& song);\n} // namespace velmora\n",
    "tests/support/refusal.h": "#pragma once\n#include <string>\nnamespace velmora::tests {\n"
                               "template <class Error = int>\nstd::string refusalOf(int action);\n"
                               "} // namespace velmora::tests\n",
    "tests/model/song_fixtures.h": "#pragma once\nnamespace velmora::fixtures {\nint songCount();\n}\n",
    "delivery/export.cpp": "#include <juce_audio_formats/juce_audio_formats.h>\n"
                           "namespace velmora {\nvoid write(juce::AudioBuffer<float>& block, const juce::String& name)\n"
                           "{\n    juce::WavAudioFormat wav;\n}\n} // namespace velmora\n",
    "model/song.cpp": '#include "model/song_text.h"\nnamespace velmora {\nSong emptySong() { return {}; }\n'
                      "std::string songTitle(const Song& song) { return song.name; }\n} // namespace velmora\n",
}

CASES = [
    # (name, files added to the clean tree, the lines of its misses)
    ("a clean tree passes", {}, []),
    ("a JUCE class without its module fails",
     {"delivery/preview.cpp": "#include <juce_audio_basics/juce_audio_basics.h>\n"
                              "void f() { juce::WavAudioFormat wav; }\n"},
     ["delivery/preview.cpp: juce::WavAudioFormat needs <juce_audio_formats/juce_audio_formats.h>"]),
    ("a JUCE class reached through a project header passes",
     {"delivery/wav.h": "#pragma once\n#include <juce_audio_formats/juce_audio_formats.h>\n",
      "delivery/preview.cpp": '#include "delivery/wav.h"\nvoid f() { juce::WavAudioFormat wav; }\n'}, []),
    ("a forward declaration of a JUCE class passes",
     {"delivery/preview.h": "#pragma once\nnamespace juce {\nclass WavAudioFormat;\n}\n"
                            "void f(juce::WavAudioFormat& wav);\n"}, []),
    ("a JUCE class in a header without any JUCE include fails",
     {"delivery/preview.h": "#pragma once\nvoid f(const juce::String& name);\n"},
     ["delivery/preview.h: juce::String needs <juce_core/juce_core.h>"]),
    ("a nested JUCE class is not taken for one at namespace scope",
     {"delivery/preview.cpp": "#include <juce_core/juce_core.h>\nstruct Reader {};\n"
                              "void f() { juce::String text; Reader r; }\n"}, []),
    ("a type of the tree without its header fails",
     {"tests/model/song_test.cpp": '#include "tests/model/song_fixtures.h"\n'
                                   "namespace velmora {\nvoid f() { Song song; }\n}\n"},
     ['tests/model/song_test.cpp: Song needs "model/song.h"']),
    ("a type reached through another header passes",
     {"tests/model/song_test.cpp": '#include "model/song_text.h"\nnamespace velmora {\nvoid f() { Song song; }\n}\n'},
     []),
    ("a type qualified by its namespace without its header fails",
     {"tests/model/song_test.cpp": "void f() { velmora::Song song; }\n"},
     ['tests/model/song_test.cpp: Song needs "model/song.h"',
      'tests/model/song_test.cpp: namespace velmora needs "model/song.h"']),
    ("a local type or an enumerator of the same name passes",
     {"tests/model/song_test.cpp": "struct Song {};\nvoid f() { Song song; }\n",
      "tests/model/kind_test.cpp": "enum class Kind { Song = 1 };\nKind k = Kind::Song;\nauto s = Song;\n"}, []),
    ("a test suite named like a type of the tree passes",
     {"tests/model/name_test.cpp": "#include <gtest/gtest.h>\nTEST(Song, HasAName) {}\n"}, []),
    ("a forward declaration of a type of the tree passes",
     {"tests/model/song_test.cpp": "namespace velmora {\nstruct Song;\nvoid f(const Song& song);\n}\n"}, []),
    ("names in comments and texts are not uses",
     {"tests/model/song_test.cpp": '// Song is ...\nconst char* text = "Song emptySong() songTitle(";\n'}, []),
    ("a free function without its header fails",
     {"tests/model/title_test.cpp": '#include "model/song.h"\nnamespace velmora {\n'
                                    "void f() { songTitle(emptySong()); }\n}\n"},
     ['tests/model/title_test.cpp: songTitle() needs "model/song_text.h"']),
    ("a call through its namespace fails though a reached class has a member of that name",
     {"tests/engine/routing.h": "#pragma once\n#include <string>\nnamespace velmora::tests {\nstruct Routing {\n"
                                "    std::string refusalOf(int slot) const;\n};\n}\n",
      "tests/engine/routing_test.cpp": '#include "tests/engine/routing.h"\nnamespace velmora {\n'
                                       "void f() { tests::refusalOf(1); }\n}\n"},
     ['tests/engine/routing_test.cpp: refusalOf() needs "tests/support/refusal.h"']),
    ("a call of a member or of a local function of that name passes",
     {"engine/routing.cpp": "#include <string>\nstruct Routing {\n    std::string refusalOf(int slot) const;\n"
                            "    std::string all() const { return refusalOf(1); }\n};\n"
                            "static int songCount() { return 0; }\n"
                            "void f(Routing& routing) { routing.refusalOf(2); songCount(); }\n"}, []),
    ("a namespace of the tree without a file that opens it fails",
     {"tests/model/count_test.cpp": '#include "model/song.h"\nint n = velmora::fixtures::total;\n'},
     ['tests/model/count_test.cpp: namespace fixtures needs "tests/model/song_fixtures.h"']),
]


def write(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run(files):
    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, "tree")
        modules = os.path.join(scratch, "modules")
        write(tree, {**CLEAN, **files})
        write(modules, JUCE)
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            code = CHECKER.main(["--source", tree, "--juce", modules])
        return code, output.getvalue()


def main():
    failed = []
    for name, files, expected in CASES:
        code, output = run(files)
        # Exactly the expected misses: a line too many is a false alarm in the real tree.
        misses = [line for line in output.splitlines() if ": " in line and "name(s) used" not in line]
        if code == (1 if expected else 0) and misses == expected:
            print(f"ok: {name}")
        else:
            failed.append(name)
            print(f"FAILED: {name}: exit {code}, expected {expected!r}\n{output}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
