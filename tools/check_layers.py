#!/usr/bin/env python3
"""Checks every #include "..." under src/ and tools/ against docs/layers.txt.

Usage: check_layers.py SOURCE_DIR. Prints each include that runs against the
layers (file, line, the include and why) and exits 1 when there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def rule_lines(path):
    """The lines of docs/layers.txt that say something, comments left out."""
    out = []
    for raw in path.read_text().splitlines():
        line = raw.split("#", 1)[0].rstrip()
        if line.strip():
            out.append(line)
    return out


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


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    below = read_layers(root / "docs" / "layers.txt")
    allowed = reachable(below)
    faults = []
    rules = rule_lines(root / "docs" / "layers.txt")
    for doc in ("README.md", "docs/architecture.md"):
        if shown_picture(root / doc) != rules:
            faults.append(f"{doc}: the picture after <!-- layers --> is not docs/layers.txt")
    for base in ("src", "tools"):
        for f in sorted((root / base).rglob("*")):
            if f.suffix not in (".h", ".cpp") or not f.is_file():
                continue
            rel = f.relative_to(root).as_posix()
            # Tests next to a tool belong to the test programs, not the layers.
            if rel.endswith("_test.cpp") or "/tests/" in rel:
                continue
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
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against the layers of docs/layers.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
