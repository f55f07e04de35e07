// The back end's translations checked against the Vulkan registry (vk.xml,
// read at build time): each value we pass must be the registry's value of the
// Vulkan name it stands for, and formats must agree in size and components.
#include "vk_registry.h"
#include "vulkan/vulkan_translations.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tavel;

namespace {

// Checks translation functions by turning their numeric results back into Vulkan names and
// comparing strings. vkName does the lookup in the registry tables; a value the registry lacks
// becomes a descriptive placeholder, which matches no expected name and so shows up in the failure
// text, while an unknown enum type makes at() throw. expectNames runs a table of interface values
// and names through one translator. Formats are checked by their registry properties instead, with
// expectedComponents deriving the wanted component list from the interface name. Inputs without a
// Vulkan counterpart are mostly compared directly with the fallback constant.
std::string vkName(const char* enumType, int64_t value) {
    const auto& names = vkRegistryEnums.at(enumType);
    auto it = names.find(value);
    return it == names.end() ? "<no such " + std::string(enumType) + " value " + std::to_string(value) + ">"
                             : it->second;
}

// Runs every row even after a mismatch, since EXPECT_EQ does not return. E has to be named by the
// caller, because it cannot be deduced from a braced list; F follows from the translator passed
// in. Results are widened to int64_t, the key type vkName takes, so one helper serves different
// Vulkan enums.
template <typename E, typename F>
void expectNames(const char* enumType, F translate, const std::vector<std::pair<E, std::string>>& cases) {
    for (const auto& [value, name] : cases) {
        // The interface value is printed as a number, because a failure on the Vulkan name alone
        // would not say which row it came from when two rows expect the same name.
        EXPECT_EQ(vkName(enumType, int64_t(translate(value))), name) << "interface value " << uint32_t(value);
    }
}

// Indexed by the numeric value of RenderFormat, so the order must follow that enum exactly. The 75
// names fill indices 0 to 74. Adding a format means adding its name at the same position: a
// missing entry at the end would be a null pointer, from which the format test would build a
// std::string.
const char* const renderFormatNames[RenderFormatCount] = {"UNKNOWN",
                                                          "R32G32B32A32_TYPELESS",
                                                          "R32G32B32A32_FLOAT",
                                                          "R32G32B32A32_UINT",
                                                          "R32G32B32A32_SINT",
                                                          "R32G32B32_TYPELESS",
                                                          "R32G32B32_FLOAT",
                                                          "R32G32B32_UINT",
                                                          "R32G32B32_SINT",
                                                          "R16G16B16A16_TYPELESS",
                                                          "R16G16B16A16_FLOAT",
                                                          "R16G16B16A16_UNORM",
                                                          "R16G16B16A16_UINT",
                                                          "R16G16B16A16_SNORM",
                                                          "R16G16B16A16_SINT",
                                                          "R32G32_TYPELESS",
                                                          "R32G32_FLOAT",
                                                          "R32G32_UINT",
                                                          "R32G32_SINT",
                                                          "R8G8B8A8_TYPELESS",
                                                          "R8G8B8A8_UNORM",
                                                          "R8G8B8A8_UINT",
                                                          "R8G8B8A8_SNORM",
                                                          "R8G8B8A8_SINT",
                                                          "B8G8R8A8_UNORM",
                                                          "R16G16_TYPELESS",
                                                          "R16G16_FLOAT",
                                                          "R16G16_UNORM",
                                                          "R16G16_UINT",
                                                          "R16G16_SNORM",
                                                          "R16G16_SINT",
                                                          "R32_TYPELESS",
                                                          "D32_FLOAT",
                                                          "D32_FLOAT_S8_UINT",
                                                          "R32_FLOAT",
                                                          "R32_UINT",
                                                          "R32_SINT",
                                                          "R8G8_TYPELESS",
                                                          "R8G8_UNORM",
                                                          "R8G8_UINT",
                                                          "R8G8_SNORM",
                                                          "R8G8_SINT",
                                                          "R16_TYPELESS",
                                                          "R16_FLOAT",
                                                          "D16_UNORM",
                                                          "R16_UNORM",
                                                          "R16_UINT",
                                                          "R16_SNORM",
                                                          "R16_SINT",
                                                          "R8_TYPELESS",
                                                          "R8_UNORM",
                                                          "R8_UINT",
                                                          "R8_SNORM",
                                                          "R8_SINT",
                                                          "BC1_TYPELESS",
                                                          "BC1_UNORM",
                                                          "BC1_UNORM_SRGB",
                                                          "BC2_TYPELESS",
                                                          "BC2_UNORM",
                                                          "BC2_UNORM_SRGB",
                                                          "BC3_TYPELESS",
                                                          "BC3_UNORM",
                                                          "BC3_UNORM_SRGB",
                                                          "BC4_TYPELESS",
                                                          "BC4_UNORM",
                                                          "BC4_SNORM",
                                                          "BC5_TYPELESS",
                                                          "BC5_UNORM",
                                                          "BC5_SNORM",
                                                          "BC6H_TYPELESS",
                                                          "BC6H_UF16",
                                                          "BC6H_SF16",
                                                          "BC7_TYPELESS",
                                                          "BC7_UNORM",
                                                          "BC7_UNORM_SRGB"};

// The registry's component list an uncompressed interface format must have:
// "R16G16_SNORM" -> "R16:SNORM,G16:SNORM". TYPELESS maps like the group's
// first typed format (FLOAT for 16- and 32-bit channels, UNORM for 8-bit).
std::string expectedComponents(const std::string& name) {
    // The combined format does not fit the scheme below. Splitting at its first underscore would
    // give the channels "D32" and the type "FLOAT_S8_UINT", losing the stencil part.
    if (name == "D32_FLOAT_S8_UINT") return "D32:SFLOAT,S8:UINT";
    // The first underscore parts channels from type: "R16G16_SNORM" gives "R16G16" and "SNORM".
    // Every uncompressed name in the table that gets this far has exactly one underscore.
    const size_t underscore = name.find('_');
    const std::string channels = name.substr(0, underscore);
    const std::string type = name.substr(underscore + 1);
    std::string out;
    // Has no step of its own: the last line of the body moves i to the next channel letter. In
    // "R16G16" the first pass covers positions 0 to 2 and the second 3 to 5.
    for (size_t i = 0; i < channels.size();) {
        // Ends up one past the last digit of this channel, so the digits are the j - i - 1
        // characters after the letter. For the first channel of "R16G16" j is 3 and the two digits
        // "16" are read.
        size_t j = i + 1;
        while (j < channels.size() && std::isdigit(static_cast<unsigned char>(channels[j]))) j++;
        const std::string letter = channels.substr(i, 1);
        // std::stoi throws when there are no digits, so a channel letter without a bit count would
        // end the test with an exception.
        const int bits = std::stoi(channels.substr(i + 1, j - i - 1));
        std::string numeric = type;
        // The registry spells signed floats SFLOAT, so "D32_FLOAT" becomes "D32:SFLOAT". UNORM,
        // SNORM, UINT and SINT are spelled alike on both sides and pass through.
        if (type == "FLOAT") numeric = "SFLOAT";
        if (type == "TYPELESS") numeric = bits >= 16 ? "SFLOAT" : "UNORM";
        if (!out.empty()) out += ",";
        // Channels are written in the order of the name, so "B8G8R8A8_UNORM" gives B, G, R, A. A
        // translation to the RGBA layout has the same size and differs only in this order.
        out += letter + std::to_string(bits) + ":" + numeric;
        i = j;
    }
    return out;
}

} // namespace

TEST(VulkanTranslation, FormatsAgreeWithRegistryInSizeAndComponents) {
    // Starts at 1 because UNKNOWN has no size or components to compare; its fallback is checked
    // after the loop.
    for (uint32_t i = 1; i < RenderFormatCount; i++) {
        const RenderFormat format = RenderFormat(i);
        const std::string name = renderFormatNames[i];
        // If the translation gives a value the registry lacks, this is vkName's placeholder, and
        // the lookup below then finds no entry.
        const std::string vulkanName = vkName("VkFormat", toVkFormat(format));
        SCOPED_TRACE(name + " -> " + vulkanName);
        auto entry = vkRegistryFormats.find(vulkanName);
        // Fatal, because the next line dereferences the entry. The first format without one
        // therefore ends the test, and formats after it are not checked.
        ASSERT_NE(entry, vkRegistryFormats.end());
        const VkRegistryFormat& info = entry->second;
        if (RenderFormatIsBlockCompressed(format)) {
            EXPECT_EQ(info.compressed, "BC");
            // For compressed formats both sides count the bytes of one 4 x 4 block, not of a
            // texel.
            EXPECT_EQ(renderFormatSize(format), info.blockSize);
            // BC1 maps to its RGBA form; BC6H's UF16/SF16 are UFLOAT/SFLOAT.
            const std::string family = name.substr(0, name.find('_'));
            // Gives "VK_FORMAT_BC1_RGBA_" for the BC1 formats and, for example, "VK_FORMAT_BC3_"
            // for BC3. The closing underscore makes the whole family name match.
            const std::string prefix = "VK_FORMAT_" + family + (family == "BC1" ? "_RGBA_" : "_");
            // With a start position of 0, rfind can match only at the beginning, so this means
            // "starts with".
            EXPECT_EQ(vulkanName.rfind(prefix, 0), 0u);
            // Each of these three checks compares presence on both sides, so a marker that appears
            // in only one name fails. A TYPELESS name has none of them and must therefore map to a
            // form that is neither sRGB nor signed.
            EXPECT_EQ(name.find("SRGB") != std::string::npos, vulkanName.find("SRGB") != std::string::npos);
            EXPECT_EQ(name.find("SNORM") != std::string::npos, vulkanName.find("SNORM") != std::string::npos);
            // BC6H_TYPELESS has no SF16 in its name, so it has to map to the unsigned float form,
            // as BC6H_UF16 does.
            EXPECT_EQ(name.find("SF16") != std::string::npos, vulkanName.find("SFLOAT") != std::string::npos);
        } else {
            // An empty string in the registry table marks a format that is not block compressed,
            // so this catches a plain format translated to a compressed one.
            EXPECT_EQ(info.compressed, "");
            EXPECT_EQ(info.components, expectedComponents(name));
            // The interface counts the combined depth-stencil format as its
            // padded 64-bit texel; the registry gives the packed 5 bytes.
            const uint32_t expectedSize = format == RenderFormat::D32_FLOAT_S8_UINT ? 8 : info.blockSize;
            EXPECT_EQ(renderFormatSize(format), expectedSize);
        }
    }
    EXPECT_EQ(toVkFormat(RenderFormat::UNKNOWN), VK_FORMAT_UNDEFINED);
    // 75 is the first value past the name table, used here to reach the fallback for formats out
    // of range.
    EXPECT_EQ(toVkFormat(RenderFormat(75)), VK_FORMAT_UNDEFINED);
    // The fallback size is 1 and not 0, so code that divides by the format size, as a footprint
    // calculation does, does not divide by zero.
    EXPECT_EQ(renderFormatSize(RenderFormat::UNKNOWN), 1u);
    EXPECT_EQ(renderFormatSize(RenderFormat(75)), 1u);
}

TEST(VulkanTranslation, LayoutsAndDescriptorTypes) {
    using L = RenderTextureLayout;
    // Copy and resolve layouts share the transfer layouts, so the mapping cannot be reversed:
    // TRANSFER_SRC_OPTIMAL may have come from COPY_SOURCE or RESOLVE_SOURCE. The value 99 is out
    // of range and must fall back to UNDEFINED, as UNKNOWN does.
    expectNames<L>("VkImageLayout", toVkImageLayout,
                   {{L::UNKNOWN, "VK_IMAGE_LAYOUT_UNDEFINED"},
                    {L::GENERAL, "VK_IMAGE_LAYOUT_GENERAL"},
                    {L::SHADER_READ, "VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL"},
                    {L::COLOR_WRITE, "VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL"},
                    {L::DEPTH_WRITE, "VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL"},
                    {L::DEPTH_READ, "VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL"},
                    {L::COPY_SOURCE, "VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL"},
                    {L::COPY_DEST, "VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL"},
                    {L::RESOLVE_SOURCE, "VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL"},
                    {L::RESOLVE_DEST, "VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL"},
                    {L::PRESENT, "VK_IMAGE_LAYOUT_PRESENT_SRC_KHR"},
                    {L(99), "VK_IMAGE_LAYOUT_UNDEFINED"}});

    using D = RenderDescriptorRangeType;
    // Structured and byte address buffers, read-only or writable, end up as the same storage
    // buffer type, so the Vulkan type alone does not tell whether a shader may write. Formatted
    // buffers differ: reading and writing use separate texel buffer types.
    expectNames<D>("VkDescriptorType", toVkDescriptorType,
                   {{D::CONSTANT_BUFFER, "VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER"},
                    {D::FORMATTED_BUFFER, "VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER"},
                    {D::READ_WRITE_FORMATTED_BUFFER, "VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER"},
                    {D::TEXTURE, "VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE"},
                    {D::READ_WRITE_TEXTURE, "VK_DESCRIPTOR_TYPE_STORAGE_IMAGE"},
                    {D::SAMPLER, "VK_DESCRIPTOR_TYPE_SAMPLER"},
                    {D::STRUCTURED_BUFFER, "VK_DESCRIPTOR_TYPE_STORAGE_BUFFER"},
                    {D::READ_WRITE_STRUCTURED_BUFFER, "VK_DESCRIPTOR_TYPE_STORAGE_BUFFER"},
                    {D::BYTE_ADDRESS_BUFFER, "VK_DESCRIPTOR_TYPE_STORAGE_BUFFER"},
                    {D::READ_WRITE_BYTE_ADDRESS_BUFFER, "VK_DESCRIPTOR_TYPE_STORAGE_BUFFER"},
                    {D::ACCELERATION_STRUCTURE, "VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR"}});
    // An unknown descriptor type gives VulkanMaxEnum, unlike an unknown layout, which gets a
    // usable default. Both sides are compared as unsigned numbers, since this is a marker and not
    // a name to look up.
    EXPECT_EQ(uint32_t(toVkDescriptorType(D::UNKNOWN)), VulkanMaxEnum);
}

TEST(VulkanTranslation, BlendStates) {
    using B = RenderBlend;
    // INV_ corresponds to ONE_MINUS_, DEST to DST, and BLEND_FACTOR to the constant colour set
    // apart from the shader outputs. The SRC1 factors read a second shader output, for dual-source
    // blending. A mix-up between two rows would still give a valid factor, so the names have to be
    // compared one by one.
    expectNames<B>("VkBlendFactor", toVkBlendFactor,
                   {{B::ZERO, "VK_BLEND_FACTOR_ZERO"},
                    {B::ONE, "VK_BLEND_FACTOR_ONE"},
                    {B::SRC_COLOR, "VK_BLEND_FACTOR_SRC_COLOR"},
                    {B::INV_SRC_COLOR, "VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR"},
                    {B::SRC_ALPHA, "VK_BLEND_FACTOR_SRC_ALPHA"},
                    {B::INV_SRC_ALPHA, "VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA"},
                    {B::DEST_ALPHA, "VK_BLEND_FACTOR_DST_ALPHA"},
                    {B::INV_DEST_ALPHA, "VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA"},
                    {B::DEST_COLOR, "VK_BLEND_FACTOR_DST_COLOR"},
                    {B::INV_DEST_COLOR, "VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR"},
                    {B::SRC_ALPHA_SAT, "VK_BLEND_FACTOR_SRC_ALPHA_SATURATE"},
                    {B::BLEND_FACTOR, "VK_BLEND_FACTOR_CONSTANT_COLOR"},
                    {B::INV_BLEND_FACTOR, "VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR"},
                    {B::SRC1_COLOR, "VK_BLEND_FACTOR_SRC1_COLOR"},
                    {B::INV_SRC1_COLOR, "VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR"},
                    {B::SRC1_ALPHA, "VK_BLEND_FACTOR_SRC1_ALPHA"},
                    {B::INV_SRC1_ALPHA, "VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA"}});
    using O = RenderBlendOperation;
    // SUBTRACT takes the destination from the source and REVERSE_SUBTRACT the source from the
    // destination, so swapping the two would change the sign of the result before clamping.
    expectNames<O>("VkBlendOp", toVkBlendOp,
                   {{O::ADD, "VK_BLEND_OP_ADD"},
                    {O::SUBTRACT, "VK_BLEND_OP_SUBTRACT"},
                    {O::REV_SUBTRACT, "VK_BLEND_OP_REVERSE_SUBTRACT"},
                    {O::MIN, "VK_BLEND_OP_MIN"},
                    {O::MAX, "VK_BLEND_OP_MAX"}});
    using G = RenderLogicOperation;
    // Covers the sixteen logic operations of Vulkan. The easily confused pairs are the last four:
    // AND_REVERSE inverts the destination (s & ~d), AND_INVERTED the source (~s & d), and the OR
    // forms follow the same pattern.
    expectNames<G>("VkLogicOp", toVkLogicOp,
                   {{G::CLEAR, "VK_LOGIC_OP_CLEAR"},
                    {G::SET, "VK_LOGIC_OP_SET"},
                    {G::COPY, "VK_LOGIC_OP_COPY"},
                    {G::COPY_INVERTED, "VK_LOGIC_OP_COPY_INVERTED"},
                    {G::NOOP, "VK_LOGIC_OP_NO_OP"},
                    {G::INVERT, "VK_LOGIC_OP_INVERT"},
                    {G::AND, "VK_LOGIC_OP_AND"},
                    {G::NAND, "VK_LOGIC_OP_NAND"},
                    {G::OR, "VK_LOGIC_OP_OR"},
                    {G::NOR, "VK_LOGIC_OP_NOR"},
                    {G::XOR, "VK_LOGIC_OP_XOR"},
                    {G::EQUIV, "VK_LOGIC_OP_EQUIVALENT"},
                    {G::AND_REVERSE, "VK_LOGIC_OP_AND_REVERSE"},
                    {G::AND_INVERTED, "VK_LOGIC_OP_AND_INVERTED"},
                    {G::OR_REVERSE, "VK_LOGIC_OP_OR_REVERSE"},
                    {G::OR_INVERTED, "VK_LOGIC_OP_OR_INVERTED"}});
    // Unknown blend factors and logic operations give the marker VulkanMaxEnum instead of a
    // default that would draw something plausible.
    EXPECT_EQ(uint32_t(toVkBlendFactor(B::UNKNOWN)), VulkanMaxEnum);
    EXPECT_EQ(uint32_t(toVkLogicOp(G::UNKNOWN)), VulkanMaxEnum);
}

TEST(VulkanTranslation, DepthStencilAndRasterStates) {
    using S = RenderStencilOp;
    // Holds only the endings, because the interface and Vulkan use the same words here; the loop
    // below adds the "VK_STENCIL_OP_" prefix. An operation whose names differ would need a
    // full-name table as with expectNames.
    const std::vector<std::pair<S, std::string>> stencil = {{S::KEEP, "KEEP"},
                                                            {S::ZERO, "ZERO"},
                                                            {S::REPLACE, "REPLACE"},
                                                            {S::INCREMENT_AND_CLAMP, "INCREMENT_AND_CLAMP"},
                                                            {S::DECREMENT_AND_CLAMP, "DECREMENT_AND_CLAMP"},
                                                            {S::INVERT, "INVERT"},
                                                            {S::INCREMENT_AND_WRAP, "INCREMENT_AND_WRAP"},
                                                            {S::DECREMENT_AND_WRAP, "DECREMENT_AND_WRAP"}};
    for (const auto& [op, name] : stencil) EXPECT_EQ(vkName("VkStencilOp", toVkStencilOp(op)), "VK_STENCIL_OP_" + name);

    using C = RenderComparisonFunction;
    // LESS_EQUAL and GREATER_EQUAL gain an OR in the Vulkan names; the other six are spelled the
    // same.
    expectNames<C>("VkCompareOp", toVkCompareOp,
                   {{C::NEVER, "VK_COMPARE_OP_NEVER"},
                    {C::LESS, "VK_COMPARE_OP_LESS"},
                    {C::EQUAL, "VK_COMPARE_OP_EQUAL"},
                    {C::LESS_EQUAL, "VK_COMPARE_OP_LESS_OR_EQUAL"},
                    {C::GREATER, "VK_COMPARE_OP_GREATER"},
                    {C::NOT_EQUAL, "VK_COMPARE_OP_NOT_EQUAL"},
                    {C::GREATER_EQUAL, "VK_COMPARE_OP_GREATER_OR_EQUAL"},
                    {C::ALWAYS, "VK_COMPARE_OP_ALWAYS"}});

    using T = RenderPrimitiveTopology;
    // Endings only, as with the stencil operations. Vulkan also has adjacency and patch
    // topologies, which this table does not include.
    const std::vector<std::pair<T, std::string>> topologies = {
        {T::POINT_LIST, "POINT_LIST"},       {T::LINE_LIST, "LINE_LIST"},           {T::LINE_STRIP, "LINE_STRIP"},
        {T::TRIANGLE_LIST, "TRIANGLE_LIST"}, {T::TRIANGLE_STRIP, "TRIANGLE_STRIP"}, {T::TRIANGLE_FAN, "TRIANGLE_FAN"}};
    for (const auto& [topology, name] : topologies) {
        EXPECT_EQ(vkName("VkPrimitiveTopology", toVkPrimitiveTopology(topology)), "VK_PRIMITIVE_TOPOLOGY_" + name);
    }

    // Cull modes are flags in Vulkan, so their names are looked up under the FlagBits type. NONE
    // is the value 0, which the registry names like the others.
    EXPECT_EQ(vkName("VkCullModeFlagBits", toVkCullMode(RenderCullMode::NONE)), "VK_CULL_MODE_NONE");
    EXPECT_EQ(vkName("VkCullModeFlagBits", toVkCullMode(RenderCullMode::FRONT)), "VK_CULL_MODE_FRONT_BIT");
    EXPECT_EQ(vkName("VkCullModeFlagBits", toVkCullMode(RenderCullMode::BACK)), "VK_CULL_MODE_BACK_BIT");
    // An unknown cull mode must stay distinct from NONE, so that an unset field is not taken for
    // "no culling".
    EXPECT_EQ(toVkCullMode(RenderCullMode::UNKNOWN), VulkanMaxEnum);
    // Here UNKNOWN has a real default, clockwise, unlike the cull mode above. A pipeline
    // description that leaves the front face unset thus gets a valid value.
    EXPECT_EQ(vkName("VkFrontFace", toVkFrontFace(RenderFrontFace::UNKNOWN)), "VK_FRONT_FACE_CLOCKWISE");
    EXPECT_EQ(vkName("VkFrontFace", toVkFrontFace(RenderFrontFace::COUNTER_CLOCKWISE)),
              "VK_FRONT_FACE_COUNTER_CLOCKWISE");
    EXPECT_EQ(vkName("VkVertexInputRate", toVkVertexInputRate(RenderInputSlotClassification::PER_INSTANCE_DATA)),
              "VK_VERTEX_INPUT_RATE_INSTANCE");
}

TEST(VulkanTranslation, SamplerAndTextureStates) {
    using A = RenderTextureAddressMode;
    // CLAMP repeats the edge texel, while BORDER, which Vulkan also calls a clamp, returns the
    // sampler's border colour. MIRROR_ONCE mirrors a single time around zero and then clamps to
    // the edge.
    expectNames<A>("VkSamplerAddressMode", toVkAddressMode,
                   {{A::WRAP, "VK_SAMPLER_ADDRESS_MODE_REPEAT"},
                    {A::MIRROR, "VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT"},
                    {A::CLAMP, "VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE"},
                    {A::BORDER, "VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER"},
                    {A::MIRROR_ONCE, "VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE"}});
    using C = RenderBorderColor;
    // The FLOAT variants are expected. Vulkan has separate INT border colours for integer
    // textures, and none of these three rows leads to them.
    expectNames<C>("VkBorderColor", toVkBorderColor,
                   {{C::TRANSPARENT_BLACK, "VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK"},
                    {C::OPAQUE_BLACK, "VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK"},
                    {C::OPAQUE_WHITE, "VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE"}});
    EXPECT_EQ(vkName("VkFilter", toVkFilter(RenderFilter::LINEAR)), "VK_FILTER_LINEAR");
    EXPECT_EQ(vkName("VkSamplerMipmapMode", toVkMipmapMode(RenderMipmapMode::NEAREST)),
              "VK_SAMPLER_MIPMAP_MODE_NEAREST");
    using W = RenderSwizzle;
    // 42 is no swizzle of the interface and must fall back to IDENTITY, which leaves the channel
    // where it is.
    expectNames<W>("VkComponentSwizzle", toVkComponentSwizzle,
                   {{W::IDENTITY, "VK_COMPONENT_SWIZZLE_IDENTITY"},
                    {W::ZERO, "VK_COMPONENT_SWIZZLE_ZERO"},
                    {W::ONE, "VK_COMPONENT_SWIZZLE_ONE"},
                    {W::R, "VK_COMPONENT_SWIZZLE_R"},
                    {W::G, "VK_COMPONENT_SWIZZLE_G"},
                    {W::B, "VK_COMPONENT_SWIZZLE_B"},
                    {W::A, "VK_COMPONENT_SWIZZLE_A"},
                    {W(42), "VK_COMPONENT_SWIZZLE_IDENTITY"}});

    using V = RenderTextureViewDimension;
    // The second argument is the number of layers in the view. A cube takes six, one for each
    // face, so 6 is a single cube and 12 are two, which needs the array type.
    EXPECT_EQ(vkName("VkImageViewType", toVkImageViewType(V::TEXTURE_CUBE, 6)), "VK_IMAGE_VIEW_TYPE_CUBE");
    EXPECT_EQ(vkName("VkImageViewType", toVkImageViewType(V::TEXTURE_CUBE, 12)), "VK_IMAGE_VIEW_TYPE_CUBE_ARRAY");
    // For 1D and 2D views more than one layer selects the array type: 1 layer gives 2D, 2 layers
    // give 2D_ARRAY. Vulkan has no array form of a 3D view, so the 3D case is checked with one
    // layer.
    EXPECT_EQ(vkName("VkImageViewType", toVkImageViewType(V::TEXTURE_2D, 1)), "VK_IMAGE_VIEW_TYPE_2D");
    EXPECT_EQ(vkName("VkImageViewType", toVkImageViewType(V::TEXTURE_2D, 2)), "VK_IMAGE_VIEW_TYPE_2D_ARRAY");
    EXPECT_EQ(vkName("VkImageViewType", toVkImageViewType(V::TEXTURE_1D, 3)), "VK_IMAGE_VIEW_TYPE_1D_ARRAY");
    EXPECT_EQ(vkName("VkImageViewType", toVkImageViewType(V::TEXTURE_3D, 1)), "VK_IMAGE_VIEW_TYPE_3D");
    // Row-major means texels lie in plain rows in memory, which Vulkan calls linear tiling.
    EXPECT_EQ(vkName("VkImageTiling", toVkImageTiling(RenderTextureArrangement::ROW_MAJOR)), "VK_IMAGE_TILING_LINEAR");
    EXPECT_EQ(vkName("VkImageType", toVkImageType(RenderTextureDimension::TEXTURE_3D)), "VK_IMAGE_TYPE_3D");
}

TEST(VulkanTranslation, ShaderStageBitsTranslateOneByOne) {
    using S = RenderShaderStageFlag::Bits;
    // One bit per row, because the registry names single flag bits; a combined mask would have no
    // name to find.
    const std::vector<std::pair<uint32_t, std::string>> stages = {
        {S::VERTEX, "VK_SHADER_STAGE_VERTEX_BIT"},
        {S::GEOMETRY, "VK_SHADER_STAGE_GEOMETRY_BIT"},
        {S::PIXEL, "VK_SHADER_STAGE_FRAGMENT_BIT"},
        {S::COMPUTE, "VK_SHADER_STAGE_COMPUTE_BIT"},
        {S::RAYGEN, "VK_SHADER_STAGE_RAYGEN_BIT_KHR"},
        {S::ANY_HIT, "VK_SHADER_STAGE_ANY_HIT_BIT_KHR"},
        {S::CLOSEST_HIT, "VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR"},
        {S::MISS, "VK_SHADER_STAGE_MISS_BIT_KHR"},
        {S::CALLABLE, "VK_SHADER_STAGE_CALLABLE_BIT_KHR"}};
    for (const auto& [bit, name] : stages) EXPECT_EQ(vkName("VkShaderStageFlagBits", toVkShaderStageFlags(bit)), name);
    // The loop above tests bits singly, so this shows that they also combine: fragment is 0x10 and
    // compute 0x20 in Vulkan, together 0x30.
    EXPECT_EQ(toVkShaderStageFlags(S::PIXEL | S::COMPUTE), 0x30u);
    // A mask of unknown bits becomes 0, with no marker value, unlike the unknown enum values above
    // that give VulkanMaxEnum.
    EXPECT_EQ(toVkShaderStageFlags(0x100), 0u) << "bits of no stage are dropped";
}
