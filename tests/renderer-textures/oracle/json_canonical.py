"""Python's json module as the oracle of "lumra.json".
  canonical IN OUT  reads IN and writes it sorted with 4-space indentation.
  fnmatch FILE      prints 1 or 0 per line "text<TAB>pattern" (fnmatchcase).
  zip DIR OUT       zips the files below DIR (deflate) with python's zipfile."""
import fnmatch
import json
import os
import sys
import zipfile

mode = sys.argv[1]
if mode == "canonical":
    with open(sys.argv[2], encoding="utf-8") as f:
        data = json.load(f)
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write(json.dumps(data, indent=4, sort_keys=True, ensure_ascii=False) + "\n")
elif mode == "fnmatch":
    for line in open(sys.argv[2], encoding="utf-8"):
        text, pattern = line.rstrip("\n").split("\t")
        print(1 if fnmatch.fnmatchcase(text, pattern) else 0)
elif mode == "zip":
    root = sys.argv[2]
    with zipfile.ZipFile(sys.argv[3], "w", compression=zipfile.ZIP_DEFLATED) as z:
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                path = os.path.join(folder, name)
                z.write(path, os.path.relpath(path, root))
