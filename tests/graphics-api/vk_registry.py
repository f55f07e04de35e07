#!/usr/bin/env python3
"""Writes a C++ header with the names and values of some Vulkan enumerations
and the block sizes and components of every format, read from vk.xml, so the
back end's translations are checked against the registry itself."""
import sys
import xml.etree.ElementTree as ET

ENUMS = ["VkFormat", "VkImageLayout", "VkDescriptorType", "VkBlendFactor", "VkBlendOp", "VkLogicOp",
         "VkStencilOp", "VkCompareOp", "VkPrimitiveTopology", "VkSamplerAddressMode", "VkBorderColor",
         "VkFilter", "VkSamplerMipmapMode", "VkComponentSwizzle", "VkCullModeFlagBits", "VkFrontFace",
         "VkShaderStageFlagBits", "VkImageType", "VkImageViewType", "VkVertexInputRate",
         "VkImageTiling", "VkAccelerationStructureTypeKHR", "VkIndexType"]


def enum_value(e, extnumber):
    if e.get("value") is not None:
        v = e.get("value")
        return int(v, 0) if not v.endswith("U") else int(v.rstrip("U"), 0)
    if e.get("bitpos") is not None:
        return 1 << int(e.get("bitpos"))
    if e.get("offset") is not None:
        n = int(e.get("extnumber", extnumber))
        v = 1000000000 + (n - 1) * 1000 + int(e.get("offset"))
        return -v if e.get("dir") == "-" else v
    return None


def main(registry, out):
    root = ET.parse(registry).getroot()
    values = {name: {} for name in ENUMS}
    for enums in root.findall("enums"):
        name = enums.get("name")
        if name in values:
            for e in enums.findall("enum"):
                v = enum_value(e, 0)
                if v is not None:
                    values[name].setdefault(v, e.get("name"))
    for parent in list(root.findall("feature")) + list(root.find("extensions").findall("extension")):
        if parent.get("supported") == "disabled":
            continue
        number = parent.get("number", "0")
        for e in parent.iter("enum"):
            ext = e.get("extends")
            if ext in values and e.get("alias") is None:
                v = enum_value(e, number)
                if v is not None:
                    values[ext].setdefault(v, e.get("name"))
    lines = ["#pragma once", "// Generated from vk.xml at build time.", "#include <cstdint>", "#include <map>",
             "#include <string>", "", "struct VkRegistryFormat {", "    uint32_t blockSize;",
             "    std::string compressed;", "    std::string components;", "};", "",
             "inline const std::map<std::string, std::map<int64_t, std::string>> vkRegistryEnums = {"]
    for name in ENUMS:
        lines.append('    {"%s", {' % name)
        for v, n in sorted(values[name].items()):
            lines.append('        {%d, "%s"},' % (v, n))
        lines.append("    }},")
    lines.append("};")
    lines.append("")
    lines.append("inline const std::map<std::string, VkRegistryFormat> vkRegistryFormats = {")
    for f in root.iter("format"):
        comps = ",".join("%s%s:%s" % (c.get("name"), c.get("bits"), c.get("numericFormat"))
                         for c in f.findall("component"))
        lines.append('    {"%s", {%s, "%s", "%s"}},' % (f.get("name"), f.get("blockSize"),
                                                       f.get("compressed", ""), comps))
    lines.append("};")
    with open(out, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
