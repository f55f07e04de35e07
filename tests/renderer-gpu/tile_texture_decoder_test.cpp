// The CPU decode of TMEM tiles that the render-to-RAM path samples, against the
// texture decode program the texture cache runs on the GPU: every format and
// pixel size, both palette modes, odd rows (whose 32-bit halves TMEM swaps),
// and tiles that start part-way into TMEM or wrap at its end, on random TMEM
// contents; the two must agree texel for texel. And against the reference
// model's texel decode, which forms the odd-row swap from the address alone.
#include "gpu/tile_texture_decoder.h"
#include "gpu_test_support.h"
#include "rdp_model.h"
#include "shader_library.h"

#include <random>
#include <string>

using namespace tavel;
using namespace Lumra;

class TileTextureDecoderTest : public gpu_test::RendererGpuTest {};

TEST_F(TileTextureDecoderTest, AgreesWithTheTextureDecodeProgram) {
    std::mt19937 rng(17);
    std::vector<uint8_t> tmem(4096);
    for (uint8_t& b : tmem) b = uint8_t(rng());
    RenderTextureDesc desc = RenderTextureDesc::Texture1D(4096, 1, RenderFormat::R8_UINT);
    auto image = device->createTexture(desc);
    auto staging = uploadBuffer(tmem.data(), tmem.size());
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{image.get(), RenderTextureLayout::COPY_DEST});
        cl.copyTextureRegion(RenderTextureCopyLocation::Subresource(image.get()),
                             RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R8_UINT, 4096, 1, 1,
                                                                        4096));
        cl.barriers(RenderBarrierStage::COMPUTE, RenderTextureBarrier{image.get(), RenderTextureLayout::SHADER_READ});
    });

    struct Case {
        uint8_t fmt, siz;
        uint16_t line, tmem;
        uint8_t palette;
        uint32_t tlut, width, height;
    };
    const Case cases[] = {
        {0, 2, 4, 0, 0, 0, 16, 16},        // RGBA16
        {0, 3, 4, 0, 0, 0, 16, 8},         // RGBA32, both halves of TMEM
        {3, 2, 2, 64, 0, 0, 8, 8},         // IA16
        {3, 1, 2, 100, 0, 0, 16, 8},       // IA8
        {3, 0, 1, 200, 0, 0, 16, 8},       // IA4
        {4, 1, 2, 30, 0, 0, 16, 8},        // I8
        {4, 0, 1, 31, 0, 0, 16, 8},        // I4
        {2, 0, 1, 0, 5, 0, 16, 8},         // CI4 without a palette mode
        {2, 0, 1, 0, 9, 0x8000, 16, 8},    // CI4, RGBA16 palette 9
        {2, 1, 2, 10, 0, 0xC000, 16, 8},   // CI8, IA16 palette
        {2, 1, 2, 10, 0, 0x4000, 16, 8},   // CI8, the IA16 bit without the palette
        {0, 2, 8, 500, 0, 0, 32, 4},       // RGBA16 wrapping at the end of TMEM
        {0, 2, 3, 7, 0, 0, 12, 9},         // rows of an odd word count
    };
    TextureDecodeDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.TMEM, image.get(), RenderTextureLayout::SHADER_READ);
    for (const Case& c : cases) {
        SCOPED_TRACE("fmt " + std::to_string(c.fmt) + " siz " + std::to_string(c.siz) + " tlut " +
                     std::to_string(c.tlut) + " tmem " + std::to_string(c.tmem));
        auto output = storageTexture(c.width, c.height, RenderFormat::R8G8B8A8_UNORM);
        set.descriptorSet->setTexture(set.RGBA32, output.get(), RenderTextureLayout::GENERAL);
        const struct {
            uint32_t width, height, fmt, siz, address, stride, tlut, palette;
        } constants{c.width, c.height, c.fmt, c.siz, uint32_t(c.tmem) * 8, uint32_t(c.line) * 8, c.tlut, c.palette};
        run([&](RenderCommandList& cl) {
            dispatch(cl, library->textureDecode, &constants, {set.descriptorSet.get()}, (c.width + 7) / 8,
                     (c.height + 7) / 8);
        });
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        const std::vector<uint32_t> gpu = readTexture<uint32_t>(output.get(), c.width, c.height,
                                                                RenderFormat::R8G8B8A8_UNORM);
        TileDescriptor tile{};
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.line = c.line;
        tile.tmem = c.tmem;
        tile.palette = c.palette;
        int reported = 0;
        for (uint32_t y = 0; y < c.height; y++) {
            for (uint32_t x = 0; x < c.width && reported < 6; x++) {
                const uint32_t cpu = decodeTMEMTexel(tmem.data(), tile, c.tlut, x, y);
                if (cpu == gpu[y * c.width + x]) continue;
                ADD_FAILURE() << "texel " << x << "," << y << ": " << std::hex << cpu << " instead of "
                              << gpu[y * c.width + x];
                reported++;
            }
        }
    }
}

// Every format and size, each palette mode (0x4000: the type bit alone leaves the
// palette off), odd rows and odd word counts, tiles wrapping at the end of TMEM.
TEST(TileTextureDecoder, AgreesWithTheReferenceTexelDecode) {
    std::mt19937 rng(23);
    std::vector<uint8_t> tmem(4096);
    for (uint8_t& b : tmem) b = uint8_t(rng());
    const uint32_t tluts[] = {0, 0x4000, 0x8000, 0xC000};
    const uint16_t lines[] = {1, 3, 4, 8};
    const uint16_t starts[] = {0, 7, 300, 500};
    int reported = 0;
    for (uint8_t fmt = 0; fmt < 5; fmt++) {
        for (uint8_t siz = 0; siz < 4; siz++) {
            for (uint32_t tlut : tluts) {
                for (uint16_t line : lines) {
                    for (uint16_t start : starts) {
                        TileDescriptor tile{};
                        tile.fmt = fmt;
                        tile.siz = siz;
                        tile.line = line;
                        tile.tmem = start;
                        tile.palette = uint8_t((fmt + siz + line) & 15);
                        RdpModel::TmemTile model;
                        model.fmt = fmt;
                        model.siz = siz;
                        model.stride = int32_t(line) * 8;
                        model.address = int32_t(start) * 8;
                        model.palette = tile.palette;
                        for (uint32_t y = 0; y < 6; y++) {
                            for (uint32_t x = 0; x < 40 && reported < 6; x++) {
                                const RdpModel::Color c =
                                    RdpModel::tmemTexel(tmem.data(), model, tlut, int32_t(x), int32_t(y));
                                const uint32_t want = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 |
                                                      uint32_t(c.a) << 24;
                                const uint32_t got = decodeTMEMTexel(tmem.data(), tile, tlut, x, y);
                                if (got == want) continue;
                                ADD_FAILURE() << "fmt " << int(fmt) << " siz " << int(siz) << " tlut " << std::hex
                                              << tlut << " line " << std::dec << line << " tmem " << start << " texel "
                                              << x << "," << y << ": " << std::hex << got << " instead of " << want;
                                reported++;
                            }
                        }
                    }
                }
            }
        }
    }
}
