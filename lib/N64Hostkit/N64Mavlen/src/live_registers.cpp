// The live generator's register choice: which MIPS registers of a function
// get host registers of their own.
#include "live_emit.h"

namespace N64Mavlen {

void PinnedRegisters::choose(const std::vector<std::uint32_t>& stored_words) {
    clear();
    // Uses inside loops (below a backward branch) count for more: 8 times per
    // enclosing loop, at most 4096. One pass from the end: a loop starts at
    // its last word (the branch's delay slot) and ends, once its first word
    // has counted, by a mark left there, so that nested loops in long
    // functions stay linear.
    const std::size_t count = stored_words.size();
    std::array<std::uint32_t, 32> uses{}, fpr_uses{};
    uses_cond = reads_hi = reads_lo = false;
    // Floating registers whose slots' upper halves the function may touch.
    std::uint32_t wide_fprs = 0;
    bool fpr_unknown = false;
    auto low_fpr = [&](std::uint32_t f) {
        if (f & 1) wide_fprs |= 1u << (f - 1);  // the upper half of the even slot, in one mode
    };
    auto wide_fpr = [&](std::uint32_t f) {
        wide_fprs |= 1u << f;
        low_fpr(f);
    };
    std::uint32_t hi_uses = 0, lo_uses = 0;
    thread_local std::vector<std::int32_t> loop_ends;
    loop_ends.assign(count, 0);
    // The first word of the loop that the word at i closes, or -1.
    auto loop_first = [count](std::size_t i, std::uint32_t w) -> std::ptrdiff_t {
        const auto offset = std::int16_t(w & 0xFFFF);
        if (offset >= 0) return -1;
        // REGIMM, beq to bgtz, beql to bgtzl; and coprocessor 1's branches.
        constexpr std::uint64_t kBranchOps = (1u << 1) | (0xFu << 4) | (0xFu << 20);
        const std::uint32_t op = w >> 26, rs = (w >> 21) & 31;
        if (((kBranchOps >> op) & 1) == 0 && !(op == 0x11 && rs == 8)) return -1;
        const std::ptrdiff_t target = std::ptrdiff_t(i) + 1 + offset;
        const std::size_t first = std::size_t(std::max<std::ptrdiff_t>(target, 0));
        const std::size_t last = std::min(i + 1, count - 1);  // the loop's words and its delay slot
        return first > last ? -1 : std::ptrdiff_t(first);
    };
    std::int32_t depth = 0;
    std::uint32_t w = count > 0 ? __builtin_bswap32(stored_words[count - 1]) : 0;
    if (const std::ptrdiff_t first = count > 0 ? loop_first(count - 1, w) : -1; first >= 0) {
        ++depth;
        ++loop_ends[std::size_t(first)];
    }
    for (std::size_t i = count; i-- > 0;) {
        // The branch before this word closes a loop whose delay slot this is.
        std::uint32_t before = 0;
        if (i > 0) {
            before = __builtin_bswap32(stored_words[i - 1]);
            if (const std::ptrdiff_t first = loop_first(i - 1, before); first >= 0) {
                ++depth;
                ++loop_ends[std::size_t(first)];
            }
        }
        const std::uint32_t n = 1u << (3 * std::uint32_t(std::min(depth, 4)));
        depth -= loop_ends[i];
        const std::uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const std::uint32_t sa = (w >> 6) & 31, funct = w & 63;
        w = before;
        // mfhi to mtlo, the multiplications and divisions.
        if (op == 0 && funct >= 0x10 && funct <= 0x1F) {
            if (funct == 0x10) reads_hi = true;
            if (funct == 0x12) reads_lo = true;
            if (funct == 0x10 || funct == 0x11 || funct >= 0x18) hi_uses += n;
            if (funct == 0x12 || funct == 0x13 || funct >= 0x18) lo_uses += n;
        }
        // Coprocessor 1's compares, branches and control moves.
        if (op == 0x11 && (rs == 2 || rs == 6 || rs == 8 || (rs >= 16 && funct >= 0x30))) uses_cond = true;
        const bool fpu_load_store = op == 0x31 || op == 0x35 || op == 0x39 || op == 0x3D;
        if (op == 0x31 || op == 0x39) low_fpr(rt);
        if (op == 0x35 || op == 0x3D) wide_fpr(rt);
        if (op == 0x11) {
            // Which halves: ft in rt, fs in rd, fd in sa.
            const bool compare = funct >= 0x30;
            const bool to_single_or_word = funct == 0x20 || funct == 0x24 || (funct >= 0x0C && funct <= 0x0F);
            switch (rs) {
            case 0: case 4: low_fpr(rd); break;
            case 1: case 5: wide_fpr(rd); break;
            case 2: case 6: case 8: break;
            case 16:  // single sources; a doubleword result from cvt.d.s, cvt.l.s and the .l.s roundings
                low_fpr(rd);
                low_fpr(rt);
                if (!compare) {
                    if (funct == 0x21 || funct == 0x25 || (funct >= 0x08 && funct <= 0x0B)) wide_fpr(sa);
                    else low_fpr(sa);
                }
                break;
            case 17:  // double sources; a single or word result from the conversions to them
                wide_fpr(rd);
                wide_fpr(rt);
                if (!compare) {
                    if (to_single_or_word) low_fpr(sa);
                    else wide_fpr(sa);
                }
                break;
            case 20: case 21:  // word or doubleword sources
                if (rs == 20) low_fpr(rd);
                else wide_fpr(rd);
                if (funct == 0x20) low_fpr(sa);
                else wide_fpr(sa);
                break;
            default: fpr_unknown = true; break;
            }
            // Coprocessor 1: the moves name a general register in rt, the
            // arithmetic fd, fs and ft.
            if (rs == 0 || rs == 1 || rs == 4 || rs == 5) {
                uses[rt] += n;
                fpr_uses[rd] += n;
            } else if (rs >= 16) {
                fpr_uses[sa] += n;
                fpr_uses[rd] += n;
                fpr_uses[rt] += n;
            }
            continue;
        }
        uses[rs] += n;
        if (fpu_load_store) fpr_uses[rt] += n;
        else uses[rt] += n;
        if (op == 0) uses[rd] += n;
    }
    uses[0] = 0;
    // A copy pays for itself after a few uses: it is loaded at entry and after calls.
    constexpr std::uint32_t kWorthwhile = 3;
    auto pick = [](std::array<std::uint32_t, 32>& counts, std::array<std::int8_t, 32>& slot_of, const int* hosts,
                   int host_count, auto&& take) {
        // The registers worth a copy, most used first and the lower number
        // first among equals: one ordering instead of a search per host.
        std::array<std::uint8_t, 32> order;
        int candidates = 0;
        for (std::uint32_t r = 1; r < 32; ++r) {
            if (counts[r] < kWorthwhile) continue;
            int k = candidates++;
            for (; k > 0 && counts[order[std::size_t(k - 1)]] < counts[r]; --k) order[std::size_t(k)] = order[std::size_t(k - 1)];
            order[std::size_t(k)] = std::uint8_t(r);
        }
        for (int k = 0; k < host_count && k < candidates; ++k) {
            const std::uint32_t best = order[std::size_t(k)];
            slot_of[best] = std::int8_t(hosts[k]);
            take(hosts[k], best);
            counts[best] = 0;
        }
    };
    // hi and lo keep their registers when they are used more than the
    // general registers that would take them (those that would come last);
    // else they live in the frame. One that nothing reads needs neither.
    {
        const int room = kPinCount - (uses_cond ? 1 : 0);
        auto outranked_by = [&](std::uint32_t count, std::uint32_t other) {
            int more = 0;
            for (std::uint32_t r = 1; r < 32; ++r)
                if (uses[r] >= kWorthwhile && uses[r] > count) ++more;
            if (other > count) ++more;
            return more;
        };
        const std::uint32_t hi = reads_hi ? hi_uses : 0, lo = reads_lo ? lo_uses : 0;
        hi_in_reg = hi > 0 && outranked_by(hi, lo) < room;
        lo_in_reg = lo > 0 && outranked_by(lo, hi) < room;
    }
    // The saved registers first: out-of-line paths need not keep them.
    int hosts[kPinCount];
    int host_count = 0;
    hosts[host_count++] = 0;
    if (!uses_cond) hosts[host_count++] = kCondPin;
    if (!hi_in_reg) hosts[host_count++] = kHiPin;
    if (!lo_in_reg) hosts[host_count++] = kLoPin;
    for (int i = kFirstScratchPin; i < kPinCount; ++i) hosts[host_count++] = i;
    pick(uses, slot_of, hosts, host_count,
         [this](int host, std::uint32_t r) { gpr_in[std::size_t(host)] = std::int8_t(r); });
    // f0 is as likely as any other floating register to be worth a copy.
    if (fpr_uses[0] >= kWorthwhile) {
        fpr_slot_of[0] = 0;
        fprs.push_back(0);
    }
    fpr_uses[0] = 0;
    int xmm_hosts[kPinXmmCount];
    int xmm_count = 0;
    for (int i = int(fprs.size()); i < kPinXmmCount; ++i) xmm_hosts[xmm_count++] = i;
    pick(fpr_uses, fpr_slot_of, xmm_hosts, xmm_count, [this](int, std::uint32_t r) { fprs.push_back(r); });
    if (!fpr_unknown)
        for (std::size_t i = 0; i < fprs.size(); ++i)
            if (fprs[i] % 2 == 0 && ((wide_fprs >> fprs[i]) & 1) == 0) low_only |= 1u << i;
}

} // namespace N64Mavlen
