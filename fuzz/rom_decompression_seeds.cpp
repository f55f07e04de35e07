// Seeds for the ROM decompression target: every token kind, an overlapping
// copy, the longest runs, and a small table of one compressed and one plain file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void write(const std::filesystem::path& dir, const std::string& name, std::vector<std::uint8_t> bytes) {
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // mode 0x10 (decoder, 4 KiB image), position 0x0010.
    write(dir, "example", {0x10, 0x00, 0x10, 0, 0, 0, 0x0B, 0x83, 0x41, 0x42, 0x43, 0x04, 0x03, 0xE1});
    write(dir, "every_token", {0x10, 0x00, 0x20, 0, 0, 0, 0x10, 0x82, 1, 2, 0x7C, 0x01, 0xBF, 0x55, 0xDF, 0x66,
                               0xFE, 0xFF, 0xFF, 0x80});
    write(dir, "reaches_back", {0x10, 0x00, 0x00, 0, 0, 0, 0x06, 0x03, 0xFF});
    // A copy from before the file's own output, which once overflowed a pointer.
    write(dir, "copy_before_file", {0x10, 0x00, 0x20, 0x00, 0x00, 0x00, 0x10, 0x82, 0x01, 0x02, 0x7C, 0x01, 0xBF,
                                    0x03, 0x00, 0x55, 0xDF, 0x66, 0xFE, 0xFF, 0xFF, 0x80});
    // An empty image: an empty literal run must not pass a null pointer on.
    write(dir, "empty_image", {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x80, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                               0xAE, 0x01, 0x00, 0x91});
    // mode 0x11 (table): words 0x80000010, 0x0000001B, 0x00000020, 0; the
    // compressed file at 0x10, a plain file at 0x1B.
    write(dir, "table", {0x11, 0x00, 0x00, 0x80, 0, 0, 0x10, 0, 0, 0, 0x1B, 0, 0, 0, 0x20, 0, 0, 0, 0,
                         0, 0, 0, 0x0B, 0x83, 0x41, 0x42, 0x43, 0x04, 0x03, 0xE1, 9, 8, 7, 6, 5});
    return 0;
}
