#!/usr/bin/env python3
"""Writes the prompt font: DejaVu Sans renamed to the family "promptfont".

The prompt font of the menus is not packaged here. DejaVu Sans has the code
points the input library uses for controller glyphs (arrows, circled digits,
full-width letters), so it stands in under the family name the UI asks for.
The input library's glyphs of named keys (Return, Escape, Tab, the arrows...)
lie in code points that no font here draws; the stand-in maps them to
DejaVu's nearest key symbols.

The launcher's comic face is made the same way: a Debian comic face under
the family the launcher asks for (the optional FAMILY).

usage: make_promptfont.py SOURCE.ttf OUTPUT.ttf [FAMILY]
"""
import sys

from fontTools.ttLib import TTFont

FAMILY = "promptfont"

# Key glyph code point of the input library -> DejaVu Sans symbol drawn for it.
KEY_ALIASES = {
    0x242E: 0x23CE,  # Return
    0x242F: 0x2297,  # Escape
    0x242D: 0x232B,  # Backspace
    0x242B: 0x21E5,  # Tab
    0x243A: 0x2423,  # Space
    0x242C: 0x21EA,  # Caps Lock
    0x2431: 0x21F3,  # Scroll Lock
    0x2432: 0x2016,  # Pause
    0x2433: 0x21ED,  # Num Lock
    0x2435: 0x21F1,  # Home
    0x2436: 0x21DE,  # Page Up
    0x2437: 0x2326,  # Delete
    0x2438: 0x21F2,  # End
    0x2439: 0x21DF,  # Page Down
    0x2429: 0x21E7,  # Shift (after L or R)
    0x23F5: 0x25B6,  # Right
    0x23F4: 0x25C0,  # Left
    0x23F7: 0x25BC,  # Down
    0x23F6: 0x25B2,  # Up
}


def main(source, output, family=FAMILY):
    font = TTFont(source)
    names = font["name"]
    subfamily = names.getDebugName(2) or "Regular"
    renamed = {
        1: family,                       # family
        3: f"{family}-{subfamily}",      # unique id
        4: f"{family} {subfamily}",      # full name
        6: f"{family}-{subfamily}".replace(" ", ""),  # PostScript name
        16: family,                      # typographic family
    }
    # Every platform's record of these ids, so no reader sees the old name.
    for record in list(names.names):
        if record.nameID in renamed:
            record.string = renamed[record.nameID]
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, symbol in KEY_ALIASES.items():
            # Format 4 subtables reach the basic plane only, as these do.
            if code not in table.cmap and symbol in table.cmap:
                table.cmap[code] = table.cmap[symbol]
    font.save(output)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(*sys.argv[1:])
