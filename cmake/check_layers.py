#!/usr/bin/env python3
"""check_layers.py NM STAMP LAYER=ARCHIVE...   (the layers from the lowest up; NM: the nm to use)

Fails when an object of a layer's archive needs a symbol that only a higher layer defines: a
layer uses only its own layer and the layers below. A program's link would catch such a call
only when nothing else had already pulled the higher module in; this reads every object, so it
always does. Symbols no layer defines (the C library, ICU, ...) are not its business. On
success it touches STAMP, so that the build runs it again only when an archive changed.
"""

import re
import subprocess
import sys

ENTRY = re.compile(r"\s*(?:[0-9a-fA-F]+\s+)?(\S)\s+(.+)")


def symbols(nm, archive):
    """(defined, needed): symbol -> member, and (member, symbol) pairs of strong undefined ones."""
    out = subprocess.run([nm, "-A", "-g", "-C", archive], check=True, capture_output=True, text=True).stdout
    defined, needed = {}, []
    for line in out.splitlines():
        # archive:member:value type name (no value for an undefined symbol); GNU nm and llvm-nm
        # pad the columns differently, and a demangled name may hold spaces.
        member, _, rest = line[len(archive) + 1 :].partition(":")
        fields = ENTRY.match(rest)
        if not fields:
            continue
        kind, name = fields.groups()
        if kind == "U":
            needed.append((member, name))
        elif kind not in ("w", "v"):
            defined.setdefault(name, member)
    return defined, needed


def main(argv):
    if len(argv) < 3 or any("=" not in a for a in argv[2:]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    nm, stamp, layers = argv[0], argv[1], [a.split("=", 1) for a in argv[2:]]
    tables = [(name, *symbols(nm, archive)) for name, archive in layers]
    found = []
    for level, (name, _, needed) in enumerate(tables):
        below = set().union(*(t[1].keys() for t in tables[: level + 1]))
        for member, symbol in sorted(set(needed)):
            if symbol in below:
                continue
            for higher, defined, _ in tables[level + 1 :]:
                if symbol in defined:
                    found.append(f"  {member} (layer {name}) calls {symbol}, which {defined[symbol]} of the "
                                 f"higher layer {higher} defines")
                    break
    if found:
        print("A layer calls into a higher one (a layer uses only its own and the layers below; "
              "docs/DEVELOPING.md, Layers):", file=sys.stderr)
        print("\n".join(found), file=sys.stderr)
        return 1
    open(stamp, "w").close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
