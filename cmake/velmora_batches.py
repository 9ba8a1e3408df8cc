#!/usr/bin/env python3
"""Plans how one target's sources are compiled, for cmake/VelmoraBuildSpeed.cmake.

For every source it finds whether it reaches a JUCE header (through the
project's own headers), so the target can pick the precompiled header that
fits. With --batch N it also packs the sources into batch files of at most N
sources each, compiled as one translation unit: files that define the same
name at namespace scope (helpers in anonymous namespaces, fixtures, test
classes) never share a batch, nor in a library two files where one defines a
name that a project header only the other reaches declares (a file's own
floorDiv beside a header's makes calls ambiguous); macros a file defines are
undefined after it, and a file with a namespace-scope using-directive comes
last in its batch (several only where they name the same namespaces). Files that
set macros before their includes, that change the compiler's options with a
pragma (a target or optimisation level would reach the files after them),
that another target compiles too (listed after the sources), and those that
use a macro named with --macro (it becomes a definition of those files alone),
compile alone.

Reads one target a line from --input; writes <out>/<target>.cmake (read back
by CMake) and the batch files, each only when its content changes, so a
configure run rebuilds nothing needlessly.
"""

import argparse
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_][A-Za-z_0-9]*)", re.M)
OPTIONS_PRAGMA = re.compile(r"^\s*#\s*pragma\s+(GCC\s+(target|optimize|push_options)|clang\s+attribute)", re.M)
TEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P"}
KEYWORDS = {
    "const", "constexpr", "static", "inline", "extern", "thread_local", "volatile",
    "unsigned", "signed", "int", "long", "short", "char", "bool", "float", "double",
    "void", "auto", "typename", "template", "struct", "class", "enum", "union",
    "operator", "noexcept", "override", "final", "return", "decltype", "consteval",
    "constinit", "mutable", "explicit", "virtual", "friend", "using", "namespace",
}


def strip_code(text):
    """Removes comments, string and character literals and preprocessor lines."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    i += 2
                    continue
                i += 1
            continue
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
            continue
        if c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            j = text.find("(", i + 2)
            delimiter = text[i + 2:j]
            end = text.find(")" + delimiter + '"', j)
            i = n if end < 0 else end + len(delimiter) + 2
            out.append('""')
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
            continue
        if c == "\n":
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        out.append(c)
        i += 1
    return "".join(out)


def tokens_of(code):
    return re.findall(r"[A-Za-z_][A-Za-z_0-9]*|::|->|[0-9][0-9A-Za-z_.']*|\S", code)


def skip_angles(tokens, i):
    """From a '<' at tokens[i], returns the index after its matching '>'."""
    depth = 0
    while i < len(tokens):
        t = tokens[i]
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif t in ("(", "{", ";"):
            return i
        i += 1
    return i


def without_attributes(head):
    """The tokens without [[...]] attributes ([[noreturn]] void refuse(...))."""
    out = []
    i = 0
    while i < len(head):
        if head[i] == "[" and i + 1 < len(head) and head[i + 1] == "[":
            depth = 0
            while i < len(head):
                depth += 1 if head[i] == "[" else -1 if head[i] == "]" else 0
                i += 1
                if depth == 0:
                    break
            continue
        out.append(head[i])
        i += 1
    return out


def name_of_statement(head):
    """The name a namespace-scope declaration introduces, as (kind, name, target)."""
    head = without_attributes(head)
    if not head:
        return None
    if head[0] in TEST_MACROS and len(head) >= 6 and head[1] == "(":
        return ("def", f"{head[2]}_{head[4]}_Test", None)
    i = 0
    while i < len(head) and head[i] == "template":
        i = skip_angles(head, i + 1)
    head = head[i:]
    if not head:
        return None
    if head[0] == "using":
        if len(head) > 1 and head[1] == "namespace":
            return ("directive", "::".join(t for t in head[2:] if t != "::"), None)
        if len(head) > 2 and head[2] == "=":
            # An alias may be declared again for the same type.
            return ("using", head[1], " ".join(head[3:]))
        names = [t for t in head[1:] if IDENT.fullmatch(t)]
        if names:
            return ("using", names[-1], "::".join(names))
        return None
    if head[0] == "namespace" and len(head) > 2 and head[2] == "=":
        return ("using", head[1], " ".join(head[3:]))
    if head[0] in ("static_assert", "extern"):
        return None
    for k, t in enumerate(head):
        if t in ("(", "=", "{", "[", ";"):
            break
        if t in ("struct", "class", "union", "enum"):
            rest = [x for x in head[k + 1:] if x not in ("class", "struct", "final")]
            for x in rest:
                if x in ("[", "{", ":", ";"):
                    break
                if IDENT.fullmatch(x) and x not in KEYWORDS:
                    return ("def", x, None)
            return None
    # A function or a variable: the identifier just before the first ( = { [ ;
    for k, t in enumerate(head):
        if t in ("(", "=", "{", "[", ";"):
            if k >= 2 and head[k - 2] == "operator":
                return ("def", "operator" + head[k - 1], None)
            if k >= 1 and head[k - 1] == "operator":
                return None
            if k >= 1 and IDENT.fullmatch(head[k - 1]) and head[k - 1] not in KEYWORDS:
                if k >= 2 and head[k - 2] == "::":
                    return None  # a member or a declared function defined out of line
                return ("def", head[k - 1], None)
            return None
    return None


def scan_names(text):
    """Names a file declares at namespace scope, and its using-directives' scopes."""
    tokens = tokens_of(strip_code(text))
    names = []
    directives = set()
    stack = []  # True for a namespace brace, "anon" for an anonymous one, False otherwise
    head = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        at_namespace_scope = all(s for s in stack)
        if t == "{":
            is_namespace = False
            anon = False
            if at_namespace_scope:
                if head and head[0] == "namespace":
                    is_namespace = True
                    anon = len(head) == 1 or (len(head) == 2 and head[1] == "inline")
                elif head[:1] == ["extern"] and len(head) <= 2:
                    is_namespace = True
                elif head and head[0] == "inline" and head[1:2] == ["namespace"]:
                    is_namespace = True
            if is_namespace:
                stack.append("anon" if anon else True)
                head = []
            else:
                if at_namespace_scope:
                    # The brace closes the head: a variable initialised with braces
                    # (const juce::ModifierKeys left{...}) is named by the word before it.
                    found = name_of_statement(head + ["{"])
                    if found:
                        names.append(found)
                # Skip the whole block.
                depth = 0
                while i < len(tokens):
                    if tokens[i] == "{":
                        depth += 1
                    elif tokens[i] == "}":
                        depth -= 1
                        if depth == 0:
                            break
                    i += 1
                # A function body ends the declaration; a class or an initialiser runs on to ';'
                # (a declarator's parenthesis before any '=').
                closes = "(" in head and "=" not in head[: head.index("(")]
                if closes:
                    head = []
                else:
                    head = ["<block>"]
            i += 1
            continue
        if t == "}":
            if stack:
                stack.pop()
            head = []
            i += 1
            continue
        if t == ";":
            if at_namespace_scope and head and head[0] != "<block>":
                found = name_of_statement(head)
                if found:
                    if found[0] == "directive":
                        directives.add(found[1])
                    else:
                        names.append(found)
            head = []
            i += 1
            continue
        head.append(t)
        i += 1
    return names, frozenset(directives)


def hides_header_name(a, b):
    """Whether a file defines a name that a header only the other file reaches
    declares too: a helper in an anonymous namespace beside a header's function
    of that name makes their calls ambiguous once both share a translation unit.
    Each is (names by name, names its headers declare)."""
    return bool((a[0].keys() - a[1]) & b[1]) or bool((b[0].keys() - b[1]) & a[1])


def conflicts(a, b):
    for name, entries in a.items():
        other = b.get(name)
        if other is None:
            continue
        if all(k == "using" for k, _ in entries) and all(k == "using" for k, _ in other):
            if {x for _, x in entries} == {x for _, x in other}:
                continue
        return True
    return False


class Includes:
    def __init__(self, root):
        self.root = root
        self.memo = {}
        self.texts = {}
        self.reached = {}
        self.declared = {}

    def text(self, path):
        if path not in self.texts:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    self.texts[path] = f.read()
            except OSError:
                self.texts[path] = ""
        return self.texts[path]

    def local_includes(self, path):
        found = []
        for kind, name in INCLUDE.findall(self.text(path)):
            if kind != '"':
                continue
            for base in (os.path.dirname(path), self.root):
                candidate = os.path.normpath(os.path.join(base, name))
                if os.path.isfile(candidate):
                    found.append(candidate)
                    break
        return found

    def reached_headers(self, path):
        """The project headers a file includes, itself or through other project headers."""
        if path not in self.reached:
            self.reached[path] = frozenset()  # an include cycle ends here
            found = set()
            for h in self.local_includes(path):
                found.add(h)
                found |= self.reached_headers(h)
            self.reached[path] = frozenset(found)
        return self.reached[path]

    def header_names(self, path):
        """Names the project headers a source reaches declare at namespace scope."""
        found = set()
        for h in self.reached_headers(path):
            if h not in self.declared:
                self.declared[h] = frozenset(name for _, name, _ in scan_names(self.text(h))[0])
            found |= self.declared[h]
        return found

    def names(self, path, macro, seen=None):
        """Whether the file, or a project header it includes, names the macro."""
        seen = set() if seen is None else seen
        if path in seen:
            return False
        seen.add(path)
        if re.search(r"\b" + re.escape(macro) + r"\b", self.text(path)):
            return True
        return any(self.names(h, macro, seen) for h in self.local_includes(path))

    def reaches_juce(self, path, seen=None):
        """Whether the file includes a JUCE header, itself or through project headers."""
        if path in self.memo:
            return self.memo[path]
        seen = set() if seen is None else seen
        if path in seen:
            return False
        seen.add(path)
        found = any(name.startswith("juce_") or name == "JuceHeader.h"
                    for kind, name in INCLUDE.findall(self.text(path)) if kind == "<")
        found = found or any(self.reaches_juce(h, seen) for h in self.local_includes(path))
        self.memo[path] = found
        return found


def sets_macros_before_includes(text):
    last_include = None
    for m in INCLUDE.finditer(text):
        last_include = m.start()
    if last_include is None:
        return False
    return any(m.start() < last_include for m in DEFINE.finditer(text))


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def cmake_list(values):
    return " ".join('"' + v.replace("\\", "/") + '"' for v in values)


def plan_target(includes, out, target, batch, macros, sources, shared=(), library=False):
    """Writes <out>/<target>.cmake and the target's batch files. A library's
    files are also kept apart where one defines a name that a header only the
    other reaches declares."""
    args = argparse.Namespace(out=out, target=target, batch=batch, macro=macros)
    sources = [os.path.abspath(s) for s in sources]
    shared = {os.path.abspath(s) for s in shared}
    juce = [s for s in sources if includes.reaches_juce(s)]
    users = {m: [s for s in sources if includes.names(s, m)] for m in args.macro}
    own = {s for found in users.values() for s in found}

    batches = []
    alone = []
    if args.batch > 1:
        plans = {}
        for s in sources:
            with open(s, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if s in own or s in shared or sets_macros_before_includes(text) or OPTIONS_PRAGMA.search(text):
                alone.append(s)
                continue
            names, directive = scan_names(text)
            by_name = {}
            for kind, name, target in names:
                by_name.setdefault(name, []).append((kind, target))
            plans[s] = (by_name, directive, DEFINE.findall(text), includes.header_names(s) if library else frozenset())
        juce_set = set(juce)
        for group in ([s for s in sources if s in plans],):
            # The files that clash with the most others are placed first, each
            # opening a batch the rest can fill, so few files end up alone.
            def clashes(s):
                return sum(1 for o in group if o != s and conflicts(plans[s][0], plans[o][0]))
            group = sorted(group, key=lambda s: (-clashes(s), s))
            open_batches = []
            for s in group:
                by_name, directive, _, _ = plans[s]
                placed = False
                for b in open_batches:
                    if len(b["files"]) >= args.batch:
                        continue
                    if directive and b["directive"] and directive != b["directive"]:
                        continue
                    if conflicts(by_name, b["names"]):
                        continue
                    if any(hides_header_name((by_name, plans[s][3]), (plans[f][0], plans[f][3])) for f in b["files"]):
                        continue
                    b["files"].append(s)
                    for name, entries in by_name.items():
                        b["names"].setdefault(name, []).extend(entries)
                    b["directive"] = b["directive"] or directive
                    placed = True
                    break
                if not placed:
                    open_batches.append({"files": [s], "names": {k: list(v) for k, v in by_name.items()},
                                         "directive": directive})
            for b in open_batches:
                if len(b["files"]) == 1:
                    alone.extend(b["files"])
                else:
                    batches.append((b["files"], any(f in juce_set for f in b["files"])))

    os.makedirs(args.out, exist_ok=True)
    batch_files = []
    batched = []
    juce_batches = []
    for k, (files, is_juce) in enumerate(batches):
        path = os.path.join(args.out, f"{args.target}_{k}.cpp")
        lines = ["// Generated at configure time: these files compile as one translation unit."]
        # Files with using-directives go last: the directives reach every later file.
        ordered = [f for f in files if not plans[f][1]] + [f for f in files if plans[f][1]]
        for f in ordered:
            relative = os.path.relpath(f, args.out).replace(os.sep, "/")
            lines.append(f'#include "{relative}"')
            for macro in plans[f][2]:
                lines.append(f"#undef {macro}")
        write_if_changed(path, "\n".join(lines) + "\n")
        batch_files.append(path)
        batched.extend(files)
        if is_juce:
            juce_batches.append(path)

    # Leftover batch files of an earlier plan are removed, so no stale one is compiled.
    wanted = set(os.path.basename(p) for p in batch_files)
    for name in os.listdir(args.out):
        if name.startswith(args.target + "_") and name.endswith(".cpp") and name not in wanted:
            rest = name[len(args.target) + 1:-4]
            if rest.isdigit():
                os.remove(os.path.join(args.out, name))

    plan = [
        f"set(velmora_plan_juce {cmake_list(juce + juce_batches)})",
        f"set(velmora_plan_batches {cmake_list(batch_files)})",
        f"set(velmora_plan_batched {cmake_list(batched)})",
    ]
    for macro, found in users.items():
        plan.append(f"set(velmora_plan_users_{macro} {cmake_list(found)})")
    write_if_changed(os.path.join(args.out, f"{args.target}.cmake"), "\n".join(plan) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--input", required=True,
                        help="one target a line: name|batch size|macros (;-separated)|sources (;-separated)"
                             "[|sources other targets compile too (;-separated): given, even empty, for a folder library]")
    args = parser.parse_args()
    includes = Includes(os.path.abspath(args.root))
    os.makedirs(args.out, exist_ok=True)
    with open(args.input, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            target, batch, macros, sources, *shared = line.split("|")
            plan_target(includes, args.out, target, int(batch),
                        [m for m in macros.split(";") if m], [x for x in sources.split(";") if x],
                        [x for x in "".join(shared).split(";") if x], library=bool(shared))
    return 0


if __name__ == "__main__":
    sys.exit(main())
