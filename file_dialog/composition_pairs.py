#!/usr/bin/env python3
"""Writes composition_pairs.inc: every pair of characters that canonical
composition joins into one (a base and a combining mark), from the Unicode
data of the Python that runs it. Hangul syllables are left out: they are
joined by arithmetic. Run it again when a newer Unicode is wanted."""
import os
import unicodedata

pairs = []
for cp in range(0x110000):
    if 0xAC00 <= cp <= 0xD7A3:
        continue
    d = unicodedata.decomposition(chr(cp))
    if not d or d.startswith("<"):
        continue
    parts = [int(x, 16) for x in d.split()]
    # One-character decompositions and composition exclusions never compose.
    if len(parts) != 2 or unicodedata.normalize("NFC", chr(parts[0]) + chr(parts[1])) != chr(cp):
        continue
    pairs.append((parts[0], parts[1], cp))
pairs.sort()
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "composition_pairs.inc")
with open(out, "w") as f:
    f.write("// Made by composition_pairs.py from Unicode %s: base, mark, composed;\n"
            "// sorted by base, then mark.\n" % unicodedata.unidata_version)
    for base, mark, composed in pairs:
        f.write("{0x%04X, 0x%04X, 0x%04X},\n" % (base, mark, composed))
