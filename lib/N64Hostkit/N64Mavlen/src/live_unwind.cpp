#include "live_unwind.h"

#include <cstring>

namespace N64Mavlen::live {

namespace {

// DWARF call frame instructions and x86-64 register numbers.
constexpr std::uint8_t DW_CFA_advance_loc = 0x40;
constexpr std::uint8_t DW_CFA_offset = 0x80;
constexpr std::uint8_t DW_CFA_def_cfa = 0x0C;
constexpr std::uint8_t DW_CFA_def_cfa_offset = 0x0E;
constexpr std::uint8_t DW_CFA_nop = 0x00;
constexpr std::uint8_t kRsp = 7, kReturnAddress = 16;

struct Saved {
    std::uint8_t dwarf_register;
    std::uint8_t push_bytes;
};
// push rbx, rbp, r12, r13, r14, r15, then sub rsp, 40: the entry of every
// produced function.
constexpr Saved kPushes[] = {{3, 1}, {6, 1}, {12, 2}, {13, 2}, {14, 2}, {15, 2}};

class Writer {
public:
    std::vector<std::uint8_t> bytes;

    std::size_t begin_entry() {
        const std::size_t at = bytes.size();
        u32(0);  // length, filled by end_entry
        return at;
    }
    void end_entry(std::size_t at) {
        while ((bytes.size() - at) % 8 != 0) u8(DW_CFA_nop);
        const auto length = std::uint32_t(bytes.size() - at - 4);
        std::memcpy(&bytes[at], &length, sizeof length);
    }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void uleb(std::uint32_t v) {
        do {
            std::uint8_t b = v & 0x7F;
            v >>= 7;
            if (v != 0) b |= 0x80;
            u8(b);
        } while (v != 0);
    }
    void u32(std::uint32_t v) { put(&v, sizeof v); }
    void u64(std::uint64_t v) { put(&v, sizeof v); }
    void put(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

void fde(Writer& w, std::size_t cie, const CodeRange& range, bool with_prologue) {
    const std::size_t at = w.begin_entry();
    w.u32(std::uint32_t(w.bytes.size() - cie));  // distance back to the CIE
    w.u64(range.begin);
    w.u64(range.end - range.begin);
    w.u8(0);  // no augmentation data
    std::uint32_t cfa = 8;
    for (const Saved& push : kPushes) {
        if (with_prologue) w.u8(DW_CFA_advance_loc | push.push_bytes);
        cfa += 8;
        w.u8(DW_CFA_def_cfa_offset);
        w.uleb(cfa);
        w.u8(DW_CFA_offset | push.dwarf_register);
        w.uleb(cfa / 8);  // factored by the data alignment of -8
    }
    // sub rsp, imm8 or imm32: the spill area below the saved registers.
    if (with_prologue) w.u8(DW_CFA_advance_loc | (kSpillArea < 128 ? 4 : 7));
    w.u8(DW_CFA_def_cfa_offset);
    w.uleb(cfa + std::uint32_t(kSpillArea));
    w.end_entry(at);
}

} // namespace

std::vector<std::uint8_t> build_unwind_frames(const std::vector<CodeRange>& functions,
                                              const std::vector<CodeRange>& frame_regions) {
    Writer w;
    const std::size_t cie = w.begin_entry();
    w.u32(0);  // CIE id
    w.u8(1);   // version
    w.put("zR", 3);
    w.u8(1);     // code alignment
    w.u8(0x78);  // data alignment -8
    w.u8(kReturnAddress);
    w.u8(1);     // augmentation data length
    w.u8(0x00);  // addresses as absolute 64-bit values
    w.u8(DW_CFA_def_cfa);
    w.u8(kRsp);
    w.u8(8);
    w.u8(DW_CFA_offset | kReturnAddress);
    w.u8(1);
    w.end_entry(cie);
    for (const CodeRange& f : functions) fde(w, cie, f, true);
    for (const CodeRange& r : frame_regions) fde(w, cie, r, false);
    w.u32(0);  // end of the table
    return std::move(w.bytes);
}

} // namespace N64Mavlen::live
