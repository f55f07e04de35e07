// Texture files uploaded on lavapipe under the validation layer: DDS files
// written by ImageMagick (DXT1, DXT5 with mips) and by a DX10 generator, PNG
// files, RGBA8 pixels and low-mip caches, read back equal to their sources.
#include "render_interface_builders.h"
#include "textures/dds.h"
#include "textures/low_mip_cache.h"
#include "textures/texture_cache.h"
#include "textures_test_support.h"
#include "vulkan_test_fixture.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

using namespace tavel;
using textures_test::quote;

namespace {

// Pastes the arguments into the command line unchanged, so a path has to go through quote() first
// and a percent sign or parenthesis needs its own shell quoting.
std::string convertCommand(const std::string& arguments) {
    return std::string(TEXTURES_CONVERT) + " " + arguments;
}

} // namespace

// Fixture for the file tests. loadFile() takes file bytes through the loader inside one recorded
// command list, readLevel() copies a level back as raw rows, and expectTexels() compares texels
// decoded on the GPU. The tests mostly compare raw bytes and use decoded texels as a second check
// on level 0.
class TexturesUploadTest : public gfx_test::VulkanTest {
protected:
    // The staging buffer is handed out through the reference because the recorded copy reads from
    // it. It therefore has to outlive the callback, and a test can look into it afterwards. A
    // refused file gives a null texture.
    std::unique_ptr<Lumra::Texture> loadFile(const std::vector<uint8_t>& bytes,
                                             std::unique_ptr<RenderBuffer>& staging) {
        std::unique_ptr<Lumra::Texture> texture;
        run([&](RenderCommandList& cl) {
            texture = Lumra::TextureCache::loadTextureFromBytes(device.get(), &cl, bytes, staging);
        });
        return texture;
    }

    // The rows of one level copied back through a 256-byte-pitch footprint.
    std::vector<uint8_t> readLevel(RenderTexture* texture, RenderFormat format, uint32_t mip, uint32_t width,
                                   uint32_t height, uint32_t& pitch, uint32_t& rows) {
        // Block-compressed formats are counted in blocks of 4x4 texels, others in texels. The size
        // of one unit is then 8 bytes for BC1 and 4 bytes for RGBA8.
        const bool blocks = RenderFormatIsBlockCompressed(format);
        const uint32_t unit = renderFormatSize(format);
        // Rounds up so that a level narrower than a block still has one column: 10 texels give (10
        // + 3) / 4 = 3 blocks, 1 texel gives 1.
        const uint32_t columns = blocks ? (width + 3) / 4 : width;
        rows = blocks ? (height + 3) / 4 : height;
        // Example: a BC1 level 64 texels wide has 16 columns of 8 bytes, 128 bytes in all, which
        // aligns up to a pitch of 256.
        pitch = uint32_t(Lumra::alignUp(uint64_t(columns) * unit, 256));
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(uint64_t(pitch) * rows));
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture, RenderTextureLayout::COPY_SOURCE});
            // The footprint wants its row length in texels, not bytes. For BC1 a pitch of 256 is
            // 256 / 8 = 32 blocks, times 4 makes 128 texels; for RGBA8 it is 256 / 4 = 64 texels.
            cl.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1,
                                                                            pitch / unit * (blocks ? 4 : 1)),
                                 RenderTextureCopyLocation::Subresource(texture, mip));
        });
        // The padding at the end of the rows is still in the result. Callers step by pitch and
        // compare just the bytes that hold texels, since the copy gives the padding no defined
        // contents.
        return readBuffer<uint8_t>(readback.get(), size_t(pitch) * rows);
    }


    // Compares decoded texels with 8-bit RGBA bytes.
    void expectTexels(const std::vector<float>& texels, const std::string& rgba, uint32_t width, uint32_t height,
                      float tolerance) {
        // A fatal assertion in a helper returns from the helper alone, so the calling test goes on
        // after a size mismatch. The check also keeps the loop below from running over a shorter
        // or empty decoder output.
        ASSERT_EQ(rgba.size(), size_t(width) * height * 4);
        int mismatches = 0;
        // Ends after ten mismatches, so a wholly wrong image doesn't flood the log with one
        // failure per channel.
        for (size_t i = 0; i < rgba.size() && mismatches < 10; i++) {
            // char may be signed, and without the cast to uint8_t a byte of 0xFF would become -1
            // instead of 255.
            const float expected = float(uint8_t(rgba[i]));
            if (std::abs(texels[i] * 255.0f - expected) > tolerance) {
                // i counts channels, four to a texel. With width 64, i = 261 is texel 65, thus
                // column 1 of row 1, channel 1.
                ADD_FAILURE() << "texel " << (i / 4) % width << "," << (i / 4) / width << " channel " << i % 4
                              << ": " << texels[i] * 255.0f << " against " << expected;
                mismatches++;
            }
        }
    }
};

TEST_F(TexturesUploadTest, ImageMagickDXT1AndDXT5WithMips) {
    textures_test::TempFolder folder;
    struct Case {
        const char* compression;
        RenderFormat format;
        uint32_t width, height, mips;
    };
    // The mip counts are full chains down to 1x1: 64, 32, 16, 8, 4, 2, 1 makes 7 levels and 32
    // down to 1 makes 6. The first image isn't square, so swapped width and height would show.
    const Case cases[] = {{"dxt1", RenderFormat::BC1_UNORM, 64, 32, 7}, {"dxt5", RenderFormat::BC3_UNORM, 32, 32, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        const std::string file = (folder / (std::string(c.compression) + ".dds")).string();
        std::string image = "-size " + std::to_string(c.width) + "x" + std::to_string(c.height) + " -seed 4 plasma:";
        // Makes alpha a ramp from left to right, so that the alpha half of the BC3 blocks holds
        // varying data instead of one constant.
        if (c.format == RenderFormat::BC3_UNORM) image += " -alpha set -channel A -fx 'i/w' +channel";
        // The define counts the levels below level 0, hence one less than the mip count that the
        // header is expected to report.
        textures_test::run(convertCommand(image + " -define dds:compression=" + c.compression +
                                          " -define dds:mipmaps=" + std::to_string(c.mips - 1) + " " + quote(file)));
        const std::vector<uint8_t> bytes = textures_test::readFile(file);
        Lumra::DDSInfo info;
        // parseDDSHeader() returns true for a header it refuses, so a false result is the success
        // here.
        ASSERT_FALSE(Lumra::parseDDSHeader(bytes.data(), bytes.size(), info));
        ASSERT_EQ(info.mipCount, c.mips);

        std::unique_ptr<RenderBuffer> staging;
        auto texture = loadFile(bytes, staging);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, c.format);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->mipmaps, c.mips);

        // Level 0 decoded on the GPU equals ImageMagick's decoding of the file.
        const std::string decoded = textures_test::run(convertCommand(quote(file) + "[0] -depth 8 rgba:-"));
        // Decoders may round the interpolated block colours differently, so two steps of 255 are
        // allowed. The exact comparison is the one on the raw blocks below.
        expectTexels(loadTexels(texture->texture.get(), 0, c.width, c.height), decoded, c.width, c.height, 2.0f);

        // Every level's blocks come back as the file holds them.
        size_t at = 128;
        // The offset starts behind the 4 bytes of magic and the 124 bytes of header. The file
        // stores its levels back to back without row padding, so one running offset walks through
        // all of them.
        for (uint32_t mip = 0; mip < c.mips; mip++) {
            // The shorter side reaches zero first: at mip 6 of 64x32, 32 >> 6 is 0 and has to
            // count as 1.
            const uint32_t w = std::max(1u, c.width >> mip), h = std::max(1u, c.height >> mip);
            uint32_t pitch, rows;
            const std::vector<uint8_t> level = readLevel(texture->texture.get(), c.format, mip, w, h, pitch, rows);
            // The bytes of one block row in the file, without the readback padding. A level 2
            // texels wide still takes one whole block, 8 bytes in BC1.
            const uint32_t rowBytes = (w + 3) / 4 * renderFormatSize(c.format);
            for (uint32_t row = 0; row < rows; row++) {
                ASSERT_EQ(std::memcmp(level.data() + size_t(row) * pitch, bytes.data() + at, rowBytes), 0)
                    << "mip " << mip << " row " << row;
                at += rowBytes;
            }
        }
        // The levels must account for the file to its last byte. For the DXT1 case they hold 128 +
        // 32 + 8 + 2 + 1 + 1 + 1 = 173 blocks, so the offset ends at 128 + 173 * 8 = 1512.
        EXPECT_EQ(at, bytes.size());
    }
}

// Recomputes the expected staging layout by hand and checks the loader's buffer against it: row
// pitches aligned to 256, level offsets aligned to 512, and zeros in the padding after a short
// row.
TEST_F(TexturesUploadTest, StagingLayoutOfA256SquareDXT1) {
    textures_test::TempFolder folder;
    const std::string file = (folder / "big.dds").string();
    textures_test::run(convertCommand("-size 256x256 -seed 2 plasma: -define dds:compression=dxt1 "
                                      "-define dds:mipmaps=8 " + quote(file)));
    const std::vector<uint8_t> bytes = textures_test::readFile(file);
    std::unique_ptr<RenderBuffer> staging;
    auto texture = loadFile(bytes, staging);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->mipmaps, 9u);
    // Level 0: 64 rows at pitch 512 from 0; level 1: 32 rows at pitch 256 from
    // 32768; every later level starts 512-aligned, the 1x1 level is one row.
    uint64_t expectedEnd = 0, offset = 0;
    std::vector<uint64_t> offsets;
    for (uint32_t mip = 0; mip < 9; mip++) {
        // The image is square, so this one number serves as both blocks per row and block rows.
        // Levels 2 and 1 texels wide would divide to zero and are held at one block.
        const uint64_t blocks = std::max(1u, (256u >> mip) / 4);
        const uint64_t pitch = std::max<uint64_t>(256, blocks * 8);
        // Rounds the previous end up to 512. Level 1 ends at 32768 + 32 * 256 = 40960, already a
        // multiple. Level 6 ends at 48896, so level 7 starts at 49152 and leaves a gap of 256
        // bytes.
        offset = mip == 0 ? 0 : (expectedEnd + 511) / 512 * 512;
        offsets.push_back(offset);
        expectedEnd = offset + blocks * pitch;
    }
    EXPECT_EQ(offsets[1], 32768u);
    // The memory size includes the gaps between levels but no rounding after the last one. Level 8
    // starts at 49664 and ends at 49920.
    EXPECT_EQ(texture->memorySize, expectedEnd);
    EXPECT_EQ(expectedEnd - offsets[8], 256u);
    const std::vector<uint8_t> staged = readBuffer<uint8_t>(staging.get(), size_t(expectedEnd));
    // Row 1 starts one pitch into the staging buffer. In the file it follows 64 blocks of 8 bytes,
    // which is the same 512 bytes because level 0 fills its pitch exactly.
    EXPECT_EQ(std::memcmp(staged.data() + 512, bytes.data() + 128 + 64 * 8, 512), 0); // level 0, row 1
    // Level 0 takes 64 rows of 512 bytes both in the file and in the buffer, so level 1 sits at
    // 32768 in each, apart from the 128 header bytes.
    EXPECT_EQ(std::memcmp(staged.data() + 32768, bytes.data() + 128 + 32768, 256), 0); // level 1, row 0
    // Level 2 rows hold 128 bytes of blocks; the rest of the pitch is cleared.
    EXPECT_EQ(std::memcmp(staged.data() + offsets[2], bytes.data() + 128 + 32768 + 8192, 128), 0);
    // Looks at the padding of the first row of level 2, bytes 128 to 255. Stale memory in the
    // upload buffer would show up here.
    EXPECT_TRUE(std::all_of(staged.begin() + offsets[2] + 128, staged.begin() + offsets[2] + 256,
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(TexturesUploadTest, DX10FilesFromAGenerator) {
    textures_test::TempFolder folder;
    struct Case {
        uint32_t dxgi;
        RenderFormat format;
        uint32_t width, height, mips;
        // The size the loaded texture should report. Block formats are rounded up to whole blocks
        // and other formats keep the size in the file.
        uint32_t alignedWidth, alignedHeight;
    };
    // The BC1 case is the one whose size changes, from 10x10 to 12x12. The BC7 size is already a
    // multiple of 4, and 33x7 has to stay odd because R8 has no blocks.
    const Case cases[] = {{28, RenderFormat::R8G8B8A8_UNORM, 100, 50, 4, 100, 50},
                          {71, RenderFormat::BC1_UNORM, 10, 10, 4, 12, 12},
                          {98, RenderFormat::BC7_UNORM, 20, 8, 3, 20, 8},
                          {61, RenderFormat::R8_UNORM, 33, 7, 2, 33, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE("DXGI format " + std::to_string(c.dxgi));
        const std::string file = (folder / ("f" + std::to_string(c.dxgi) + ".dds")).string();
        textures_test::python("make_textures.py", "dx10 " + quote(file) + " " + std::to_string(c.dxgi) + " " +
                                                      std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                                                      std::to_string(c.mips) + " " + std::to_string(c.dxgi));
        std::unique_ptr<RenderBuffer> staging;
        auto texture = loadFile(textures_test::readFile(file), staging);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, c.alignedWidth);
        EXPECT_EQ(texture->height, c.alignedHeight);
        EXPECT_EQ(texture->format, c.format);
        const bool blocks = RenderFormatIsBlockCompressed(c.format);
        for (uint32_t mip = 0; mip < c.mips; mip++) {
            // The generator writes the bytes of each level to a file of their own next to the DDS
            // file, so the expected data doesn't depend on parsing the DDS file again.
            const std::vector<uint8_t> expected = textures_test::readFile(file + ".level" + std::to_string(mip));
            // The texture was created with the aligned size, so the readback derives its levels
            // from that size. At mip 1 of the BC1 case this is 6, not 5.
            const uint32_t w = std::max(1u, c.alignedWidth >> mip), h = std::max(1u, c.alignedHeight >> mip);
            uint32_t pitch, rows;
            const std::vector<uint8_t> level = readLevel(texture->texture.get(), c.format, mip, w, h, pitch, rows);
            // The file's rows follow the unaligned size instead. For 10 texels the levels are 10,
            // 5, 2 and 1 wide, which makes 3, 2, 1 and 1 blocks.
            const uint32_t fileColumns = blocks ? (std::max(1u, c.width >> mip) + 3) / 4 : std::max(1u, c.width >> mip);
            const uint32_t rowBytes = fileColumns * renderFormatSize(c.format);
            // The row count comes from the aligned size and the row length from the file's size,
            // so this also checks that both agree on how many rows a level has.
            ASSERT_EQ(expected.size(), size_t(rowBytes) * rows) << "mip " << mip;
            for (uint32_t row = 0; row < rows; row++) {
                ASSERT_EQ(std::memcmp(level.data() + size_t(row) * pitch, expected.data() + size_t(row) * rowBytes,
                                      rowBytes),
                          0)
                    << "mip " << mip << " row " << row;
            }
        }
        // The uncompressed colour case is decoded on the GPU as well. Its values are plain 8-bit
        // fractions, so the tolerance covers just the float conversion, and swapped channels would
        // fail.
        if (c.format == RenderFormat::R8G8B8A8_UNORM) {
            const std::vector<uint8_t> level0 = textures_test::readFile(file + ".level0");
            expectTexels(loadTexels(texture->texture.get(), 0, c.width, c.height),
                         std::string(level0.begin(), level0.end()), c.width, c.height, 0.01f);
        }
    }
}

TEST_F(TexturesUploadTest, PNGFilesDecodeToFourChannels) {
    textures_test::TempFolder folder;
    const std::string opaque = (folder / "rgb.png").string(), alpha = (folder / "rgba.png").string();
    // The PNG24 prefix forces a file without alpha and PNG32 below forces one with it, whatever
    // the image content would suggest. The first thus makes the loader supply the fourth channel
    // itself.
    textures_test::run(convertCommand("-size 37x23 -seed 3 plasma: PNG24:" + quote(opaque)));
    textures_test::run(convertCommand("-size 37x23 -seed 5 plasma: -alpha set -channel A -fx 'j/h' +channel PNG32:" +
                                      quote(alpha)));
    for (const std::string& file : {opaque, alpha}) {
        SCOPED_TRACE(file);
        std::unique_ptr<RenderBuffer> staging;
        auto texture = loadFile(textures_test::readFile(file), staging);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->width, 37u);
        EXPECT_EQ(texture->height, 23u);
        EXPECT_EQ(texture->mipmaps, 1u);
        // A row is 37 * 4 = 148 bytes and is padded to 256, so 23 rows take 5888 bytes.
        EXPECT_EQ(texture->memorySize, 23u * 256);
        uint32_t pitch, rows;
        const std::vector<uint8_t> level =
            readLevel(texture->texture.get(), RenderFormat::R8G8B8A8_UNORM, 0, 37, 23, pitch, rows);
        // ImageMagick writes four channels for the opaque file too, with alpha at 255, so the
        // comparison covers the alpha that the loader fills in.
        const std::string decoded = textures_test::run(convertCommand(quote(file) + " -depth 8 rgba:-"));
        ASSERT_EQ(decoded.size(), 37u * 23 * 4);
        for (uint32_t row = 0; row < 23; row++) {
            ASSERT_EQ(std::memcmp(level.data() + row * pitch, decoded.data() + row * 37 * 4, 37 * 4), 0) << row;
        }
    }
}

TEST_F(TexturesUploadTest, RGBA32PixelsWithTheirRowPitch) {
    // 50 rows of 400 bytes, which is 100 texels of 4 bytes without padding. That isn't a multiple
    // of 256, so the upload has to copy row by row.
    std::vector<uint8_t> pixels(400 * 50);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(12);
    for (uint8_t& b : pixels) b = uint8_t(random());
    Lumra::Texture texture;
    std::unique_ptr<RenderBuffer> staging;
    run([&](RenderCommandList& cl) {
        texture.setRGBA32(device.get(), &cl, pixels.data(), 100, 50, 400, staging);
    });
    EXPECT_EQ(texture.memorySize, 25600u); // pitch 512, 50 rows
    uint32_t pitch, rows;
    const std::vector<uint8_t> level =
        readLevel(texture.texture.get(), RenderFormat::R8G8B8A8_UNORM, 0, 100, 50, pitch, rows);
    // Source rows are 400 bytes apart and read-back rows 512, so both sides step by their own
    // pitch and 400 bytes are compared.
    for (uint32_t row = 0; row < 50; row++) {
        ASSERT_EQ(std::memcmp(level.data() + row * pitch, pixels.data() + row * 400, 400), 0) << row;
    }
}

TEST_F(TexturesUploadTest, RefusedFilesRecordNothing) {
    // Builds a bare 128-byte header: after the magic come size, flags, height and width, in that
    // order. The mip count is at 28, the pixel format flags at 80, the four-character code at 84
    // and the second caps field at 112. Everything else stays zero, and callers append data by
    // resizing.
    const auto header = [](uint32_t width, uint32_t height, uint32_t mips, const char* fourCC, uint32_t caps2 = 0) {
        std::vector<uint8_t> bytes(128, 0);
        std::memcpy(bytes.data(), "DDS ", 4);
        const uint32_t fields[] = {124, 0x1007, height, width};
        std::memcpy(bytes.data() + 4, fields, sizeof(fields));
        std::memcpy(bytes.data() + 28, &mips, 4);
        const uint32_t pixelFlags = 0x4;
        std::memcpy(bytes.data() + 80, &pixelFlags, 4);
        // Copies exactly four bytes and doesn't stop at a zero, so a numeric format code written
        // as a string with embedded zeros also works.
        std::memcpy(bytes.data() + 84, fourCC, 4);
        std::memcpy(bytes.data() + 112, &caps2, 4);
        return bytes;
    };
    Lumra::DDSInfo info;
    // Mip count 0 reads as one level; a 4x4 DXT1 needs 8 bytes of data.
    std::vector<uint8_t> tiny = header(4, 4, 0, "DXT1");
    tiny.resize(128 + 8);
    EXPECT_FALSE(Lumra::parseDDSHeader(tiny.data(), tiny.size(), info));
    EXPECT_EQ(info.mipCount, 1u);
    EXPECT_EQ(info.format, Lumra::DXGI::BC1_UNORM);
    EXPECT_EQ(info.blockWidth, 4u);
    // A 4x4 block is 64 bits, so one block is the 8 bytes that were appended.
    EXPECT_EQ(info.bitsPerPixelOrBlock, 64u);
    EXPECT_TRUE(Lumra::parseDDSHeader(tiny.data(), tiny.size() - 1, info)); // one byte short

    // A cube map with every face, and one missing a face.
    std::vector<uint8_t> cube = header(4, 4, 1, "DXT5", 0x200 | 0xFE00);
    // Six faces of one 16-byte block each. The incomplete cube map below gets the same amount of
    // data, so its missing face bit is what gets it refused.
    cube.resize(128 + 6 * 16);
    EXPECT_FALSE(Lumra::parseDDSHeader(cube.data(), cube.size(), info));
    EXPECT_EQ(info.type, Lumra::DDSType::Cube);
    std::vector<uint8_t> partial = header(4, 4, 1, "DXT5", 0x200 | 0x7E00);
    partial.resize(128 + 6 * 16);
    EXPECT_TRUE(Lumra::parseDDSHeader(partial.data(), partial.size(), info));

    // Absurd sizes and mip counts are refused before anything is allocated.
    std::vector<uint8_t> huge = header(1u << 30, 1u << 30, 1, "DXT1");
    // In blocks this is 2^28 by 2^28, or 2^59 bytes at 8 bytes a block, a size that 32-bit
    // arithmetic would wrap.
    EXPECT_TRUE(Lumra::parseDDSHeader(huge.data(), huge.size(), info));
    std::vector<uint8_t> manyMips = header(4, 4, 9, "DXT1");
    // Nine levels of one block need just 72 bytes, so 4096 is plenty and the refusal must come
    // from the mip count: a 4x4 image has three levels, 4, 2 and 1.
    manyMips.resize(4096);
    EXPECT_TRUE(Lumra::parseDDSHeader(manyMips.data(), manyMips.size(), info));
    EXPECT_TRUE(Lumra::parseDDSHeader(tiny.data(), 100, info));
    std::vector<uint8_t> dx10 = header(4, 4, 1, "DX10");
    EXPECT_TRUE(Lumra::parseDDSHeader(dx10.data(), dx10.size(), info)); // no room for the extension

    // Files the loader cannot upload give null with nothing recorded: a
    // cube map, a format without render format, other bytes, a broken PNG.
    std::vector<uint8_t> rgb565 = header(4, 4, 1, "\x17\0\0\0");
    // 16 texels of 2 bytes. The header itself is accepted and its format recognised, so the null
    // result further down comes from the later choice of a render format.
    rgb565.resize(128 + 32);
    EXPECT_FALSE(Lumra::parseDDSHeader(rgb565.data(), rgb565.size(), info));
    EXPECT_EQ(info.format, Lumra::DXGI::B5G6R5_UNORM);
    // A full PNG signature followed by the start of the first chunk, cut off before the image
    // size. It gets past a check of the signature and has to fail in the decoder.
    std::vector<uint8_t> brokenPNG = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::vector<uint8_t>& bytes :
         {cube, rgb565, brokenPNG, std::vector<uint8_t>{'G', 'I', 'F', '8', '9'}, std::vector<uint8_t>{'D'}}) {
        // A new staging pointer for each file, so finding it null shows that this call created no
        // buffer.
        std::unique_ptr<RenderBuffer> staging;
        EXPECT_EQ(loadFile(bytes, staging), nullptr);
        EXPECT_EQ(staging, nullptr);
    }
}

TEST_F(TexturesUploadTest, LowMipCachesFromAGenerator) {
    textures_test::TempFolder folder;
    const std::string file = (folder / "cache.bin").string();
    // Each entry is path:format:width:height:mips. The backslash in the first path must come back
    // as a forward slash, and dup.dds occurs twice with different formats so that the test can
    // tell which one was kept.
    textures_test::python("make_textures.py", "lomc " + quote(file) + " 'tex\\a.dds:71:64:32:2' b.png:28:20:10:3 " +
                                                  "known.dds:71:8:8:1 dup.dds:71:4:4:1 dup.dds:28:4:4:1");
    const std::vector<uint8_t> bytes = textures_test::readFile(file);

    std::vector<Lumra::LowMipEntry> entries;
    ASSERT_TRUE(Lumra::parseLowMipCache(bytes.data(), bytes.size(), entries));
    // The parser keeps both entries of dup.dds; the choice between them is made later, in
    // loadLowMipCache().
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].path, "tex/a.dds");
    ASSERT_EQ(entries[0].levels.size(), 2u);
    EXPECT_EQ(entries[0].levels[0].rowPitch, 256u); // 16 blocks of 8 bytes, aligned
    // 32 texels are 8 block rows, and the level below has 16 texels and 4 block rows, each row
    // padded to 256 bytes.
    EXPECT_EQ(entries[0].levels[0].size, 8u * 256);
    EXPECT_EQ(entries[0].levels[1].size, 4u * 256);
    for (const Lumra::LowMipEntry& entry : entries) {
        for (const Lumra::LowMipLevel& level : entry.levels) EXPECT_EQ(level.offset % 512, 0u);
    }

    Lumra::LowMipTextureMap textures;
    auto known = std::make_unique<Lumra::Texture>();
    // Taken before the move below, so that the pointer can still be compared after the map owns
    // the texture.
    Lumra::Texture* knownPointer = known.get();
    textures["known.dds"].texture = std::move(known);
    // Starts at a value other than zero to show that the loader adds to the counter instead of
    // overwriting it.
    uint64_t byteCount = 5;
    std::unique_ptr<RenderBuffer> staging;
    bool loaded = false;
    run([&](RenderCommandList& cl) {
        loaded = Lumra::loadLowMipCache(device.get(), &cl, bytes.data(), bytes.size(), staging, textures, byteCount);
    });
    ASSERT_TRUE(loaded);
    // The texture placed beforehand, tex/a.dds, b.png and one dup.dds; the five entries in the
    // file name four different paths.
    ASSERT_EQ(textures.size(), 4u);
    EXPECT_EQ(textures["known.dds"].texture.get(), knownPointer); // the earlier cache wins
    EXPECT_EQ(textures["dup.dds"].texture->format, RenderFormat::R8G8B8A8_UNORM); // the later entry of a file
    // tex/a.dds adds 12 rows, b.png 17 and the later dup.dds 4, each of 256 bytes: 33 * 256 =
    // 8448, plus the initial 5 makes 8453. The skipped known.dds and the replaced dup.dds add
    // nothing.
    EXPECT_EQ(byteCount, 5u + 8 * 256 + 4 * 256 + (10 + 5 + 2) * 256 + 4 * 256);
    EXPECT_FALSE(textures["b.png"].barrierDone);

    // The levels read back equal to the generator's data.
    const struct {
        const char* path;
        // The position of the entry in the generator's command line, which is part of the name of
        // its data files.
        int entry;
        RenderFormat format;
        uint32_t width, height, mips;
    } checks[] = {{"tex/a.dds", 0, RenderFormat::BC1_UNORM, 64, 32, 2},
                  {"b.png", 1, RenderFormat::R8G8B8A8_UNORM, 20, 10, 3}};
    for (const auto& check : checks) {
        Lumra::Texture* texture = textures[check.path].texture.get();
        EXPECT_EQ(texture->mipmaps, check.mips);
        for (uint32_t mip = 0; mip < check.mips; mip++) {
            const std::vector<uint8_t> expected =
                textures_test::readFile(file + "." + std::to_string(check.entry) + "." + std::to_string(mip));
            uint32_t pitch, rows;
            const std::vector<uint8_t> level =
                readLevel(texture->texture.get(), check.format, mip, std::max(1u, check.width >> mip),
                          std::max(1u, check.height >> mip), pitch, rows);
            // Unlike the DDS level files, these files contain the row padding, so their size has
            // to be the pitch times the rows.
            ASSERT_EQ(expected.size(), size_t(pitch) * rows);
            const uint32_t columns = RenderFormatIsBlockCompressed(check.format) ? (std::max(1u, check.width >> mip) + 3) / 4
                                                                                 : std::max(1u, check.width >> mip);
            // Leaves out the padding, which the copy back doesn't define. For b.png at mip 1 that
            // means 40 of 256 bytes.
            const uint32_t rowBytes = columns * renderFormatSize(check.format);
            for (uint32_t row = 0; row < rows; row++) {
                ASSERT_EQ(std::memcmp(level.data() + row * pitch, expected.data() + row * pitch, rowBytes), 0)
                    << check.path << " mip " << mip << " row " << row;
            }
        }
    }

    // Bad files drop every entry, earlier valid ones too.
    struct Bad {
        const char* specs;
    };
    for (const char* specs : {"ok.dds:71:8:8:1 bad.dds:71:8:8:1:m", "ok.dds:71:8:8:1 v.dds:71:8:8:1:v",
                              "ok.dds:71:8:8:1 cut.dds:28:16:16:2:t"}) {
        SCOPED_TRACE(specs);
        const std::string badFile = (folder / "bad.bin").string();
        textures_test::python("make_textures.py", "lomc " + quote(badFile) + " " + specs);
        const std::vector<uint8_t> badBytes = textures_test::readFile(badFile);
        Lumra::LowMipTextureMap none;
        uint64_t count = 0;
        std::unique_ptr<RenderBuffer> badStaging;
        // Starts as true, so the false expected below has to come from the call.
        bool result = true;
        run([&](RenderCommandList& cl) {
            result = Lumra::loadLowMipCache(device.get(), &cl, badBytes.data(), badBytes.size(), badStaging, none, count);
        });
        EXPECT_FALSE(result);
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(count, 0u);
    }
    // An empty file is a cache without entries.
    Lumra::LowMipTextureMap none;
    uint64_t count = 0;
    std::unique_ptr<RenderBuffer> emptyStaging;
    // With a size of zero the null data pointer is accepted. The result is success, unlike that of
    // a damaged file.
    EXPECT_TRUE(Lumra::loadLowMipCache(device.get(), list.get(), nullptr, 0, emptyStaging, none, count));
    EXPECT_TRUE(none.empty());
}

TEST_F(TexturesUploadTest, StagingFromAPoolUnderItsMutex) {
    textures_test::TempFolder folder;
    const std::string dds = (folder / "r8.dds").string(), png = (folder / "p.png").string();
    textures_test::python("make_textures.py", "dx10 " + quote(dds) + " 61 9 5 1 3");
    textures_test::run(convertCommand("-size 9x5 -seed 8 plasma: PNG32:" + quote(png)));
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    // Declared outside the loop, so the pool outlives the staging buffers that are allocated from
    // it and freed at the end of each round.
    auto pool = device->createPool(poolDesc);
    std::mutex poolMutex;
    for (const std::string& file : {dds, png}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = textures_test::readFile(file);
        std::unique_ptr<RenderBuffer> staging;
        std::unique_ptr<Lumra::Texture> texture;
        run([&](RenderCommandList& cl) {
            texture = Lumra::TextureCache::loadTextureFromBytes(device.get(), &cl, bytes, staging, pool.get(),
                                                                &poolMutex);
        });
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(staging, nullptr);
        EXPECT_TRUE(poolMutex.try_lock()); // released again after the buffer was made
        // Gives back the lock that try_lock() took. The loader in the next round would otherwise
        // wait for the mutex forever.
        poolMutex.unlock();
        const bool isDDS = file == dds;
        const RenderFormat format = isDDS ? RenderFormat::R8_UNORM : RenderFormat::R8G8B8A8_UNORM;
        uint32_t pitch, rows;
        const std::vector<uint8_t> level = readLevel(texture->texture.get(), format, 0, 9, 5, pitch, rows);
        // The DDS case compares with the generator's level file, the PNG case with ImageMagick's
        // decoding, since the two files come from different tools.
        const std::vector<uint8_t> expected =
            isDDS ? textures_test::readFile(dds + ".level0")
                  : [&] {
                        const std::string decoded = textures_test::run(convertCommand(quote(png) + " -depth 8 rgba:-"));
                        return std::vector<uint8_t>(decoded.begin(), decoded.end());
                    }();
        // Nine texels of one byte for R8 and of four bytes for RGBA8; both are padded to a pitch
        // of 256 in the readback.
        const uint32_t rowBytes = isDDS ? 9 : 36;
        ASSERT_EQ(expected.size(), size_t(rowBytes) * 5);
        for (uint32_t row = 0; row < 5; row++) {
            ASSERT_EQ(std::memcmp(level.data() + row * pitch, expected.data() + row * rowBytes, rowBytes), 0) << row;
        }
    }
}
