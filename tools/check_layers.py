#!/usr/bin/env python3
"""Checks the build and the code against the layers of docs/layers.txt.

  - every #include "..." under src/ and tools/: a part includes only its own
    headers and those of the parts below it;
  - the CMake link lines: each library links only parts below its own, and
    through them every part the picture puts directly below it; no library
    takes all of src/ as its include root;
  - tests/: each test program links the library of the part its folder
    names, helpers that bring nothing from above it, and its files include
    only what that part may.

Usage: check_layers.py SOURCE_DIR. Prints each fault (file, line, what and
why) and exits 1 when there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def shown_picture(path):
    """The fenced block after the line <!-- layers --> of a document."""
    lines = path.read_text().splitlines()
    try:
        start = lines.index("<!-- layers -->")
    except ValueError:
        return None
    block = []
    for line in lines[start + 2:]:
        if line.startswith("```"):
            return block
        block.append(line.rstrip())
    return None


def read_layers(path):
    below = {}
    for n, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if ":" not in line:
            sys.exit(f"{path}:{n}: expected 'part: parts below'")
        part, rest = line.split(":", 1)
        below[part.strip()] = rest.split()
    for part, parts in below.items():
        for p in parts:
            if p not in below:
                sys.exit(f"{path}: {part} names {p}, which has no line of its own")
    return below


def reachable(below):
    """Every part and all parts below it, directly or further down."""
    out = {}

    def walk(part, seen):
        for p in below[part]:
            if p not in seen:
                seen.add(p)
                walk(p, seen)
        return seen

    for part in below:
        out[part] = walk(part, {part})
    return out


def part_of(rel, parts):
    """The longest part that holds `rel` (a path relative to the source dir)."""
    best = None
    for part in parts:
        for root in ("src/", ""):
            prefix = root + part
            if rel == prefix or rel.startswith(prefix + "/"):
                if best is None or len(part) > len(best):
                    best = part
    return best


# --- the build's copy of the picture ------------------------------------------

CALL = re.compile(r"\b(tavo3_library|target_link_libraries|target_include_directories|"
                  r"add_library|add_executable|tavo3_test_support)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)",
                  re.S)
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED", "OBJECT", "SOURCES", "LINKS"}


def cmake_calls(path):
    """(command, [arguments]) of the calls in a CMakeLists.txt, comments left out."""
    text = "\n".join(line.split("#", 1)[0] for line in path.read_text().splitlines())
    return [(m.group(1), m.group(2).split()) for m in CALL.finditer(text)]


def build_links(root, below):
    """The tavo3 libraries the build makes, each with the part it holds and
    the tavo3 libraries it links; and the faults of the build's own lines."""
    libraries = {}  # library -> part
    links = {}      # library -> [(library, file)]
    faults = []
    files = [root / "CMakeLists.txt"] + sorted((root / "tools").rglob("CMakeLists.txt"))
    calls = [(f, c, a) for f in files if f.exists() for c, a in cmake_calls(f)]
    by_last = {}
    for part in below:
        by_last.setdefault(part.rsplit("/", 1)[-1], []).append(part)
    for f, command, args in calls:
        if command == "tavo3_library" and len(args) >= 2:
            libraries["tavo3_" + args[0]] = args[1]
            links.setdefault("tavo3_" + args[0], []).extend((a, f) for a in args[2:])
        elif command == "add_library" and args and args[0].startswith("tavo3_"):
            # A library of a tool: the part of tools/ it is named after.
            parts = [p for p in by_last.get(args[0][len("tavo3_"):], []) if p.startswith("tools/")]
            if parts:
                libraries[args[0]] = parts[0]
    for f, command, args in calls:
        if command == "target_link_libraries" and args and args[0] in libraries:
            links.setdefault(args[0], []).extend((a, f) for a in args[1:])
        if command in ("target_include_directories", "tavo3_test_support"):
            for a in args:
                if a.rstrip("/") in ("${CMAKE_SOURCE_DIR}/src", "${PROJECT_SOURCE_DIR}/src"):
                    faults.append(f"{f.relative_to(root)}: {args[0]} takes all of src/ as its "
                                  "include root; each library exposes only its own folder")
    return libraries, links, faults


def check_links(root, below, allowed):
    libraries, links, faults = build_links(root, below)
    for part in below:
        if part != "main.cpp" and part not in libraries.values():
            faults.append(f"CMakeLists.txt: no library holds {part} of docs/layers.txt")
    for lib, part in sorted(libraries.items()):
        if part not in below:
            faults.append(f"CMakeLists.txt: {lib} holds {part}, which docs/layers.txt does not name")
            continue
        reached = set()
        for dep, f in links.get(lib, []):
            if dep in KEYWORDS or dep not in libraries:
                continue  # a library from outside the project
            there = libraries[dep]
            if there == part or there not in allowed[part]:
                faults.append(f"{f.relative_to(root)}: {lib} links {dep}: "
                              f"{part} may not use {there}")
            else:
                reached |= allowed.get(there, {there})
        for p in below[part]:
            if p not in reached:
                faults.append(f"CMakeLists.txt: {lib} ({part}) links nothing that holds {p}, "
                              "which docs/layers.txt puts below it")
    return libraries, links, faults


# --- tests/ ---------------------------------------------------------------------

def check_tests(root, below, allowed, libraries, links):
    """Each test program's folder names the part it tests; its library must be
    that part's, and its files may include what that part may, and the
    support headers."""
    faults = []
    cmake = root / "tests" / "CMakeLists.txt"
    if not cmake.exists():
        return faults
    text = cmake.read_text()
    support = {}
    for command, args in cmake_calls(cmake):
        if command == "tavo3_test_support" and args:
            rest = args[args.index("LINKS") + 1:] if "LINKS" in args else []
            support[args[0]] = rest
    program = re.search(r"set\(test_programs(.*?)\)", text, re.S)
    entries = re.findall(r'"([^"]+)"', program.group(1)) if program else []

    def reach(lib, seen):
        if lib in seen:
            return set()
        seen.add(lib)
        if lib in libraries:
            return set(allowed[libraries[lib]])
        out = set()
        for dep in support.get(lib, []):
            out |= reach(dep, seen)
        return out

    for entry in entries:
        folder, lib, *helpers = entry.split()
        part = folder if folder in below else libraries.get(lib)
        if folder in below and libraries.get(lib) != folder:
            faults.append(f"tests/CMakeLists.txt: the tests of {folder} link {lib}, "
                          f"which holds {libraries.get(lib)}")
            continue
        may = reach(lib, set())
        for h in helpers:
            helper_reach = reach(h, set())
            if part in allowed and not helper_reach <= allowed[part]:
                extra = sorted(helper_reach - allowed[part])
                faults.append(f"tests/CMakeLists.txt: the tests of {folder} link {h}, "
                              f"which brings {', '.join(extra)}")
            may |= helper_reach
        for f in sorted((root / "tests" / folder).glob("*")):
            if f.suffix not in (".h", ".cpp"):
                continue
            for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if (f.parent / target).exists() or (root / "tests" / target).exists():
                    continue  # the tests' own helpers and fixtures
                if not (root / "src" / target).exists():
                    faults.append(f"{f.relative_to(root)}:{n}: #include \"{target}\" names no "
                                  "file of src/ or tests/")
                    continue
                there = part_of("src/" + target, below)
                if part in allowed and there not in allowed[part]:
                    faults.append(f"{f.relative_to(root)}:{n}: #include \"{target}\": the tests "
                                  f"of {part} may not include from {there}")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    below = read_layers(root / "docs" / "layers.txt")
    allowed = reachable(below)
    faults = []
    # Written once: a copy elsewhere would go stale at the next change.
    for doc in ("README.md", "docs/architecture.md"):
        if shown_picture(root / doc) is not None:
            faults.append(f"{doc}: a copy of docs/layers.txt after <!-- layers -->; "
                          "refer to the file instead")
    for base in ("src", "tools"):
        for f in sorted((root / base).rglob("*")):
            if f.suffix not in (".h", ".cpp") or not f.is_file():
                continue
            rel = f.relative_to(root).as_posix()
            here = part_of(rel, below)
            if here is None:
                faults.append(f"{rel}: in no part of docs/layers.txt")
                continue
            for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                # Headers beside the file, then tools' own ("gen/..."), then src/.
                if (f.parent / target).exists():
                    there = part_of((f.parent / target).resolve().relative_to(root).as_posix(),
                                    below)
                elif base == "tools" and (root / "tools" / target).exists():
                    there = part_of("tools/" + target, below)
                elif (root / "src" / target).exists():
                    there = part_of("src/" + target, below)
                else:
                    faults.append(f"{rel}:{n}: #include \"{target}\" names no file of src/ or tools/")
                    continue
                if there is None:
                    faults.append(f"{rel}:{n}: #include \"{target}\" is in no part of docs/layers.txt")
                elif there not in allowed[here]:
                    faults.append(
                        f"{rel}:{n}: #include \"{target}\": {here} may not include from {there}")
    libraries, links, link_faults = check_links(root, below, allowed)
    faults += link_faults
    faults += check_tests(root, below, allowed, libraries, links)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against the layers of docs/layers.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
