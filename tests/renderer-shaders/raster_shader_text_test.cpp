// The specialised shader texts against whole golden texts, byte for byte.
#include "raster_shader.h"

#include <gtest/gtest.h>

using namespace Lumra;

namespace {

// The texts are compared byte for byte, so the CRLF line ends and the space before typedef matter.
const std::string Header =
    "uint select_uint(bool cond, uint val1, uint val2) {\r\n"
    "    return select(cond, val1, val2);\r\n"
    "}\r\n"
    "int select_int(bool cond, int val1, int val2) {\r\n"
    "    return select(cond, val1, val2);\r\n"
    "}\r\n"
    " typedef uint RenderFlags;\r\n"
    "    struct RenderParams {\r\n"
    "        uint ccL;\r\n"
    "        uint ccH;\r\n"
    "        uint omL;\r\n"
    "        uint omH;\r\n"
    "        RenderFlags flags;\r\n"
    "    };\r\n"
    "\r\n";

} // namespace

TEST(RasterShaderText, PrologueWritesTheWordsUnsigned) {
    // The assignments go omL, omH, ccL, ccH, flags, unlike the struct, which declares ccL and ccH
    // first. The four words carry a U suffix and flags doesn't.
    EXPECT_EQ(RasterShader::specializedShaderPrologue({}),
              "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;");
    ShaderDescription d;
    d.ccL = 1;
    d.ccH = 22;
    d.omL = 4294967295u;
    // With the top bit set, this would print as a negative number if it were formatted as signed;
    // the expected text is 2147483648U.
    d.omH = 0x80000000u;
    d.flags = 4294967295u;
    EXPECT_EQ(RasterShader::specializedShaderPrologue(d),
              "RenderParams rp;rp.omL = 4294967295U;rp.omH = 2147483648U;rp.ccL = 1U;rp.ccH = 22U;rp.flags = "
              "4294967295;");
}

TEST(RasterShaderText, GoldenTextsWithAndWithoutTheFlatColour) {
    // Checks the length first, so an accidental edit of Header stops the test here rather than in
    // a long text mismatch.
    ASSERT_EQ(Header.size(), 353u);
    ShaderDescription d;
    d.ccL = 0xFC121824u;
    d.ccH = 0xFF33FFFFu;
    d.omL = 0x00504240u;
    d.omH = 0xEF082C00u;
    // Bits 29 and 2 are set, giving 536870916. Bit 3 is clear, which selects the texts with the
    // flat colour.
    d.flags = 0x20000004u;
    // The doubled semicolon is expected: the prologue ends with its own and the getter adds
    // another. Both stages contain this same getter.
    const std::string getter = "RenderParams getRenderParams() {RenderParams rp;rp.omL = 5259840U;rp.omH = "
                               "4010290176U;rp.ccL = 4229044260U;rp.ccH = 4281597951U;rp.flags = 536870916;; return rp; }";
    // With the flat colour, the vertex shader passes it on as a fourth output, COLOR1.
    const std::string vsFlat =
        Header + getter +
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
        "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
        "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
        "oSmoothColor : COLOR0, out float4 oFlatColor : COLOR1) {   RasterVS(getRenderParams(), iPosition, iUV, iColor, "
        "oPosition, oUV, oSmoothColor, oFlatColor);}";
    // The pixel shader reads COLOR1 without interpolation, so its inputs must match the outputs of
    // the vertex text above.
    const std::string psFlat =
        Header + getter +
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
        "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
        "TEXCOORD, in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor : COLOR1, out float4 "
        "pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {   float4 resultColor;   float4 resultAlpha;   "
        "if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false, "
        "resultColor, resultAlpha)) discard;   pixelColor = resultColor;   pixelAlpha = resultAlpha;}";
    const RasterShaderText flat = RasterShader::generateShaderText(d);
    EXPECT_EQ(flat.vertexShader, vsFlat);
    EXPECT_EQ(flat.pixelShader, psFlat);

    // Adds bit 3 and leaves the rest of the description alone, so the flags literal grows by 8,
    // from 536870916 to 536870924.
    d.flags |= ShaderDescriptionBits::FlagSmoothColorOnly;
    const std::string getterSmooth = "RenderParams getRenderParams() {RenderParams rp;rp.omL = 5259840U;rp.omH = "
                                     "4010290176U;rp.ccL = 4229044260U;rp.ccH = 4281597951U;rp.flags = 536870924;; "
                                     "return rp; }";
    // COLOR1 is gone from the signature, but RasterVS still takes the argument, so oFlatColor
    // becomes a local that is written and then dropped.
    const std::string vsSmooth =
        Header + getterSmooth +
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
        "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
        "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
        "oSmoothColor : COLOR0) { float4 oFlatColor;   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, "
        "oUV, oSmoothColor, oFlatColor);}";
    // RasterPS also keeps its parameter list; the flat colour is now a local copy of the
    // interpolated smooth colour.
    const std::string psSmooth =
        Header + getterSmooth +
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
        "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
        "TEXCOORD, in float4 vertexSmoothColor : COLOR0, out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : "
        "SV_TARGET1) {float4 vertexFlatColor = vertexSmoothColor;   float4 resultColor;   float4 resultAlpha;   if "
        "(!RasterPS(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false, "
        "resultColor, resultAlpha)) discard;   pixelColor = resultColor;   pixelAlpha = resultAlpha;}";
    const RasterShaderText smooth = RasterShader::generateShaderText(d);
    EXPECT_EQ(smooth.vertexShader, vsSmooth);
    EXPECT_EQ(smooth.pixelShader, psSmooth);
    EXPECT_EQ(smooth.pixelShader.find("nointerpolation"), std::string::npos);
}

TEST(RasterShaderText, OnlyTheSmoothColourBitChangesTheTextBesidesTheLiterals) {
    // Every other flag bit changes the flags literal only.
    ShaderDescription base;
    // Made with flags at zero, so its literal reads "rp.flags = 0;", the form each tested text is
    // brought to below.
    const RasterShaderText reference = RasterShader::generateShaderText(base);
    for (uint32_t bit = 0; bit < 32; bit++) {
        ShaderDescription d;
        d.flags = 1u << bit;
        RasterShaderText t = RasterShader::generateShaderText(d);
        // Covers the whole assignment up to the semicolon; bit 4, for example, gives "rp.flags =
        // 16;".
        const std::string literal = "rp.flags = " + std::to_string(d.flags) + ";";
        // Pointers let the replacement edit the strings inside t, which are compared after the
        // loop.
        for (std::string* s : {&t.vertexShader, &t.pixelShader}) {
            const size_t at = s->find(literal);
            // Must stop the test here, because replace throws when given npos as its position.
            ASSERT_NE(at, std::string::npos);
            s->replace(at, literal.size(), "rp.flags = 0;");
        }
        // Bit 3 is FlagSmoothColorOnly, the value 8. Both stages must still differ once the
        // literal is evened out, since each loses its COLOR1 parameter.
        if (bit == 3) {
            EXPECT_NE(t.vertexShader, reference.vertexShader);
            EXPECT_NE(t.pixelShader, reference.pixelShader);
        } else {
            // Only the first occurrence was replaced, so a flag value written anywhere else in the
            // text would also fail here.
            EXPECT_EQ(t.vertexShader, reference.vertexShader) << "bit " << bit;
            EXPECT_EQ(t.pixelShader, reference.pixelShader) << "bit " << bit;
        }
    }
}
