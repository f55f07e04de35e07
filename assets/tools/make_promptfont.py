#!/usr/bin/env python3
"""Writes the prompt font: DejaVu Sans renamed to the family "promptfont".

The prompt font of the menus is not packaged here. DejaVu Sans has the code
points the input library uses for controller and key glyphs (arrows, circled
digits, full-width letters, control pictures), so it stands in under the
family name the UI asks for.

usage: make_promptfont.py SOURCE.ttf OUTPUT.ttf
"""
import sys

from fontTools.ttLib import TTFont

FAMILY = "promptfont"


def main(source, output):
    font = TTFont(source)
    names = font["name"]
    subfamily = names.getDebugName(2) or "Regular"
    renamed = {
        1: FAMILY,                       # family
        3: f"{FAMILY}-{subfamily}",      # unique id
        4: f"{FAMILY} {subfamily}",      # full name
        6: f"{FAMILY}-{subfamily}".replace(" ", ""),  # PostScript name
        16: FAMILY,                      # typographic family
    }
    # Every platform's record of these ids, so no reader sees the old name.
    for record in list(names.names):
        if record.nameID in renamed:
            record.string = renamed[record.nameID]
    font.save(output)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
