#!/usr/bin/python3
"""Compiles an HLSL program with specialisation constants into SPIR-V the
specialiser takes: glslang, spirv-opt -O, then every OpSpecConstantOp moved
from the globals into the entry point's first block as the ordinary
instruction it stands for (the specialiser folds ordinary instructions only),
checked by spirv-val and written as a header holding a uint32_t array.

With --dual-source among the defines, the pixel output named pixelAlpha
moves to location 0, index 1 (glslang's HLSL front end offers no attribute
for the blend index).

usage: build_specialisable.py glslang spirv-opt spirv-dis spirv-as spirv-val
       source stage entry name header spv [--dual-source] [defines...]"""
import re
import subprocess
import sys


def run(args, **kw):
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.exit("%s failed:\n%s%s" % (args[0], r.stdout, r.stderr))
    return r.stdout


def hoist(text):
    lines = text.split("\n")
    entry = None
    for line in lines:
        m = re.match(r"\s*OpEntryPoint \w+ (%\S+)", line)
        if m:
            entry = m.group(1)
            break
    if entry is None:
        sys.exit("no entry point")
    spec_re = re.compile(r"\s*(%\S+) = OpSpecConstantOp (%\S+) (\w+)(.*)$")
    hoisted = []
    kept = []
    for line in lines:
        m = spec_re.match(line)
        if m:
            hoisted.append("%s = Op%s %s%s" % (m.group(1), m.group(3), m.group(2), m.group(4)))
        else:
            kept.append(line)
    if not hoisted:
        return text
    out = []
    state = 0  # 0 before the entry function, 1 expecting its label, 2 in its variables, 3 done
    for line in kept:
        stripped = line.strip()
        if state == 2 and " = OpVariable " not in stripped:
            out.extend(hoisted)
            state = 3
        out.append(line)
        if state == 0 and re.match(re.escape(entry) + r" = OpFunction ", stripped):
            state = 1
        elif state == 1 and stripped.endswith("= OpLabel"):
            state = 2
    if state != 3:
        sys.exit("entry point body not found")
    return "\n".join(out)


def dual_source(text):
    m = re.search(r'OpName (%\S+) "@entryPointOutput\.pixelAlpha"', text)
    if m is None:
        sys.exit("no pixelAlpha output for --dual-source")
    target = m.group(1)
    decoration = "OpDecorate %s Location 1" % target
    if decoration not in text:
        sys.exit("pixelAlpha is not at location 1")
    return text.replace(decoration, "OpDecorate %s Location 0\nOpDecorate %s Index 1" % (target, target))


def main():
    glslang, opt, dis, asm, val, source, stage, entry, name, header, spv = sys.argv[1:12]
    defines = [d for d in sys.argv[12:] if d != "--dual-source"]
    wants_dual_source = "--dual-source" in sys.argv[12:]
    raw = spv + ".raw"
    run([glslang, "-D", "-V", "-S", stage, "-e", entry, "--target-env", "vulkan1.1", *defines, "-o", raw, source])
    run([opt, "-O", "--target-env=vulkan1.1", raw, "-o", raw + ".opt"])
    text = run([dis, "--raw-id", raw + ".opt"])
    with open(raw + ".txt", "w", encoding="utf-8") as f:
        f.write(dual_source(hoist(text)) if wants_dual_source else hoist(text))
    run([asm, "--target-env", "vulkan1.1", raw + ".txt", "-o", spv])
    run([val, "--target-env", "vulkan1.1", spv])
    data = open(spv, "rb").read()
    words = [int.from_bytes(data[i:i + 4], "little") for i in range(0, len(data), 4)]
    body = ",".join("0x%08x" % w for w in words)
    with open(header, "w", encoding="utf-8") as f:
        f.write("#pragma once\n#include <cstdint>\nalignas(4) static const uint32_t %sSPIRV[] = {%s};\n" % (name, body))


main()
