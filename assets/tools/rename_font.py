#!/usr/bin/env python3
"""Writes a copy of a font under another family name.

The launcher's comic face is not packaged under the family the menus ask
for; a Debian comic face stands in under that name.

usage: rename_font.py SOURCE OUTPUT FAMILY
"""
import sys

from fontTools.ttLib import TTFont


def main(source, output, family):
    font = TTFont(source)
    names = font["name"]
    subfamily = names.getDebugName(2) or "Regular"
    postscript = f"{family}-{subfamily}".replace(" ", "")
    renamed = {1: family, 3: postscript, 4: f"{family} {subfamily}", 6: postscript, 16: family}
    for record in list(names.names):
        if record.nameID in renamed:
            record.string = renamed[record.nameID]
    font.save(output)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
