// Writes the seed corpus of the display-list fuzz target: small F3DEX2 lists that call,
// branch, load vertices and draw, the extended-GBI control command, RDP commands, and
// the background and object commands of S2DEX2.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Host-order words, as the interpreter reads them from RAM.
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> list) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : list)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> seeds = {
        {"vertices_and_triangles", words({0x01003006u, 0x00000100u, 0x05000204u, 0, 0x06000204u, 0x00040200u,
                                          0xDF000000u, 0})},
        {"call_and_return", words({0xDE000000u, 0x00000010u, 0xDF000000u, 0, 0xE7000000u, 0, 0xDF000000u, 0})},
        {"branch_to_itself", words({0xE7000000u, 0, 0xDE010000u, 0x00000000u})},
        {"calls_itself", words({0xDE000000u, 0x00000000u})},
        {"outside_ram", words({0xDE000000u, 0x00F00000u, 0x01001002u, 0x00FFFFF0u})},
        {"extended", words({0xE0517A76u, 0x10000064u, 0x64000009u, 30, 0xE0517A76u, 0x00000040u, 0xE0517A76u,
                            0x30000020u, 0xDF000000u, 0})},
        {"texture_rectangle", words({0xE4020020u, 0x00010010u, 0xE1000000u, 0x00100020u, 0xF1000000u,
                                     0x04000400u, 0xE9000000u, 0, 0xDF000000u, 0})},
        {"raw_triangle", words({0x0F000040u, 0x00200010u, 0x00100000u, 0, 0x00080000u, 0x00010000u, 0, 0})},
        {"movewords", words({0xDB060018u, 0x00010000u, 0xDB040024u, 2, 0xDC08300Au, 0x100, 0xDB0A00C0u, 1,
                             0xDF000000u, 0})},
        // Read as S2DEX2: a scaled and a copy-mode background over the record at 0x40, and
        // an object texture load of the record at 0x68.
        {"s2dex2_backgrounds",
         words({0x09000000u, 0x40, 0x0A000000u, 0x40, 0x05000017u, 0x68, 0xDF000000u, 0,
                0, 0, 0, 0, 0, 0, 0, 0,
                0x00000100u, 0x00000100u, 0x00000080u, 0x00000080u, 0x00001000u, 0x00000002u, 0,
                0x04000400u, 0, 0,
                0x00001033u, 0x00001000u, 0x000000FFu, 0x01000000u, 1, 1})},
        // A scaled background whose row origin lies far outside its image (found by a
        // search over records): its strips once loaded rows without end.
        {"s2dex2_far_row_origin",
         words({0x09000000u, 0x10, 0xDF000000u, 0,
                (21100u << 16) | 8489u, 53400u, (4655u << 16) | 2806u, 4355u, 0x100u, 0x200u, 0,
                (51374u << 16) | 1521u, 2015869690u, 0})},
    };
    int written = 0;
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        written += out.good() ? 1 : 0;
    }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return written == static_cast<int>(seeds.size()) ? 0 : 1;
}
