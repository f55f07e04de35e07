"""Writes the files a texture dump must produce, from the dump rules alone.
Usage: texture_dumps.py CASE_JSON OUT_FOLDER. The case names the RDRAM and
TMEM image files, the load operations by TMEM word, and the dump calls
(hash, tile, width, height, tlut) in order."""
import json
import os
import sys

M = 0xFFFFFFFF
TYPES = {0: "Tile", 1: "Block", 2: "TLUT"}


def main():
    case = json.load(open(sys.argv[1]))
    out = sys.argv[2]
    rdram = open(case["rdram"], "rb").read()
    tmem = open(case["tmem"], "rb").read()
    empty_tile = {k: 0 for k in ("fmt", "siz", "line", "tmem", "palette", "cms", "cmt", "masks", "maskt",
                                 "shifts", "shiftt", "uls", "ult", "lrs", "lrt")}
    empty_op = {"type": 0, "tile": empty_tile, "texture": {"address": 0, "fmt": 0, "siz": 0, "width": 0}}
    ops = {int(k): v for k, v in case["operations"].items()}
    dumped = set()

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    def write_json(name, value):
        write(name, (json.dumps(value, indent=4, sort_keys=True) + "\n").encode())

    def op_json(op):
        return {"tile": op["tile"], "type": TYPES[op["type"]], "texture": op["texture"]}

    def region(name, start, length):
        if start + length <= len(rdram):
            write(name, rdram[start:start + length])

    for call in case["calls"]:
        h = call["hash"]
        if h in dumped:
            continue
        dumped.add(h)
        tile, width, height, tlut = call["tile"], call["width"], call["height"], call["tlut"]
        base = "%016x.v5" % h
        write(base + ".tmem", tmem)

        op = ops.get(tile["tmem"], empty_op)
        t, tx = op["tile"], op["texture"]
        row = ((tx["width"] << tx["siz"]) >> 1) & M
        col = (((t["uls"] >> 2) << tx["siz"]) >> 1) & M
        if op["type"] == 0:
            start = (tx["address"] + col + (t["ult"] >> 2) * row) & M
            load = (((t["lrt"] >> 2) - (t["ult"] >> 2) + 1) * row) & M
        elif op["type"] == 1:
            start = (tx["address"] + col + t["ult"] * row) & M
            load = ((((t["lrs"] - t["uls"]) & M) >> (4 - t["siz"])) * 8 + 8) & M
            row = max(row, tile["line"] * 8)
        else:
            start, load = tx["address"], 0
        width_bytes = ((width << tile["siz"]) >> 1) & M
        length = max((max(width_bytes, row) * height) & M, load)
        if length > 0:
            region(base + ".rice.rdram", start, length)
            write_json(base + ".rice.json", op_json(op))

        if tlut != 0:
            word = 256 if tile["siz"] != 0 else 256 + 16 * tile["palette"]
            pop = ops.get(word, empty_op)
            t, tx = pop["tile"], pop["texture"]
            prow = ((tx["width"] << tx["siz"]) >> 1) & M
            pcol = (((t["uls"] >> 2) << tx["siz"]) >> 1) & M
            pstart = (tx["address"] + pcol + (t["ult"] >> 2) * prow) & M
            plength = ((((t["lrt"] >> 2) - (t["ult"] >> 2)) * prow) + ((t["lrs"] >> 2) - (t["uls"] >> 2)) * 8 + 8) & M
            if plength != 0:
                region(base + ".rice.palette.rdram", pstart, plength)
            write_json(base + ".rice.palette.json", op_json(pop))

        tlut_name = "IA16" if tlut == 0xC000 else "RGBA16" if tlut == 0x8000 else "None"
        write_json(base + ".tile.json", {"tile": tile, "width": width, "height": height, "tlut": tlut_name})


main()
