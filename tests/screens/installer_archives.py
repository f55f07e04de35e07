#!/usr/bin/env python3
"""Writes the installer's input files into the folder given as the argument,
with Python's zipfile and Info-ZIP zip, and prints a JSON index of the
sha256 of every input file and of every archive member."""
import hashlib
import json
import os
import subprocess
import sys
import zipfile

out = sys.argv[1]
index = {"files": {}, "members": {}}


def manifest(mod_id, version="1.0.0"):
    return json.dumps({"game_id": "dh64", "id": mod_id, "display_name": "Mod " + mod_id, "version": version,
                       "authors": ["Someone"], "minimum_mavlen_version": "0.1.0"}).encode()


def package(mod_id, version="1.0.0", payload=b""):
    """The bytes of a mod package (itself a zip)."""
    import io
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mod.json", manifest(mod_id, version))
        z.writestr("code.bin", payload or (mod_id + version).encode() * 50)
    return buffer.getvalue()


def pack(lumra_name="lumra.json"):
    import io
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        if lumra_name:
            z.writestr(lumra_name, b"{}")
        z.writestr("textures/a.png", b"not really a png")
    return buffer.getvalue()


def record(name):
    path = os.path.join(out, name)
    with open(path, "rb") as f:
        index["files"][name] = hashlib.sha256(f.read()).hexdigest()
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            index["members"][name] = {i.filename: hashlib.sha256(z.read(i)).hexdigest() for i in z.infolist()
                                      if not i.is_dir()}


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    record(name)


def archive(name, members, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(os.path.join(out, name), "w", method) as z:
        for member, data in members:
            z.writestr(zipfile.ZipInfo(member), data)
    record(name)


os.makedirs(out, exist_ok=True)
write("a.nmd", package("a"))
write("a2.nmd", package("a", "2.0.0"))
write("bad.nmd", package("bad"))
write("huge.nmd", package("huge", payload=os.urandom(300000)))
write("UPPER.NMD", package("upper"))
write("bare.tpz", pack(None))
write("pack.tpz", pack("LUMRA.json"))
write("native.so", b"\x7fELF not really")
write("junk.nmd", b"this is no zip at all")
archive("repacked.zip", [("mod.json", manifest("r")), ("code.bin", b"x" * 100)])
archive("offline.zip", [("x.offline.nmd", package("x")), ("x.so", b"\x7fELF library one" * 40)])
archive("offline2.zip", [("x.offline.nmd", package("x", "2.0.0")), ("x.so", b"\x7fELF library two" * 40)])
archive("onlylib.zip", [("x.so", b"\x7fELF lonely")])
archive("packs.zip", [("bare.tpz", pack(None)), ("pack.tpz", pack())], zipfile.ZIP_STORED)
archive("two.zip", [("b.nmd", package("b")), ("c.nmd", package("c"))])
archive("nested.zip", [("sub/d.nmd", package("d"))])
archive("dup.zip", [("b.nmd", package("b", "3.0.0"))])
archive("traversal.zip", [("../evil.nmd", package("evil"))])
archive("absolute.zip", [("/tmp/evil.nmd", package("evil"))])
archive("planted.zip", [("p.nmd", package("p"))])
archive("big.zip", [("big.nmd", package("big", payload=os.urandom(300000)))], zipfile.ZIP_STORED)
archive("longname.zip", [("/".join(["d" * 200] * 6) + "/long.nmd", package("long"))])

# A name that is no UTF-8: written with an ASCII stand-in, then patched in
# both the local header and the central directory.
archive("badutf8.zip", [("bad_Q.nmd", package("q"))])
path = os.path.join(out, "badutf8.zip")
with open(path, "rb") as f:
    data = f.read()
assert data.count(b"bad_Q.nmd") == 2
with open(path, "wb") as f:
    f.write(data.replace(b"bad_Q.nmd", b"bad_\xff.nmd"))
record("badutf8.zip")

# Info-ZIP stores a symlink as a link entry with -y.
link_dir = os.path.join(out, "linksrc")
os.makedirs(link_dir, exist_ok=True)
os.symlink("../../outside/canary", os.path.join(link_dir, "link.nmd"))
subprocess.run(["zip", "-q", "-y", os.path.join(out, "symlink.zip"), "link.nmd"], cwd=link_dir, check=True)
os.unlink(os.path.join(link_dir, "link.nmd"))
os.rmdir(link_dir)
with open(os.path.join(out, "symlink.zip"), "rb") as f:
    index["files"]["symlink.zip"] = hashlib.sha256(f.read()).hexdigest()

os.makedirs(os.path.join(out, "folder.zip"), exist_ok=True)
print(json.dumps(index))
