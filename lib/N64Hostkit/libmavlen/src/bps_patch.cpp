/*
 * Rebuilds a target file from a source file and a patch in the BPS format. A reader walks the
 * patch once from front to back: signature, three header numbers, metadata, then actions that
 * append to the target. Two cursors, one into the source and one into the target built so far,
 * persist between copy actions, so actions must run in patch order. Each length and offset is
 * checked before bytes are copied, and the caller's output is replaced only at the very end.
 */
#include "mavlen/mods/bps_patch.h"

#include <cstring>
#include <optional>

namespace mavlen::mods {
namespace {

struct Reader {
    std::span<const std::uint8_t> patch;
    std::size_t pos = 0;

    // BPS variable-length number; nothing when it runs past the end or past 64 bits.
    std::optional<std::uint64_t> number() {
        // Each continued byte also adds the new shift, so no value has two encodings: 00 81 gives
        // 0 + 128, then 1 * 128, which is 256.
        std::uint64_t data = 0, shift = 1;
        for (int i = 0; i < 10; ++i) {
            if (pos >= patch.size()) return std::nullopt;
            const std::uint8_t x = patch[pos++];
            const std::uint64_t add = (x & 0x7Fu) * shift;
            if (shift != 0 && add / shift != (x & 0x7Fu)) return std::nullopt;
            if (data + add < data) return std::nullopt;
            data += add;
            if (x & 0x80u) return data;
            // Stops before the shift would lose its top bit, so shift never becomes zero and a
            // number takes at most ten bytes.
            if (shift > (UINT64_MAX >> 7)) return std::nullopt;
            shift <<= 7;
            if (data + shift < data) return std::nullopt;
            data += shift;
        }
        return std::nullopt;
    }
};

// Moves a relative cursor by a signed BPS offset (sign in bit 0); nothing when
// it would leave [0, limit].
std::optional<std::uint64_t> move(std::uint64_t cursor, std::uint64_t offset, std::uint64_t limit) {
    // An offset of 7 means 3 back: cursor 10 becomes 7, while cursor 2 is refused.
    const std::uint64_t magnitude = offset >> 1;
    if (offset & 1u) {
        if (magnitude > cursor) return std::nullopt;
        return cursor - magnitude;
    }
    if (magnitude > limit || cursor > limit - magnitude) return std::nullopt;
    return cursor + magnitude;
}

} // namespace

BpsPatchResult apply_bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                               std::vector<std::uint8_t>& output) {
    if (patch.size() < 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) return BpsPatchResult::InvalidPatch;
    Reader in{patch, 4};
    const auto source_size = in.number();
    const auto target_size = in.number();
    const auto metadata_size = in.number();
    if (!source_size || !target_size || !metadata_size) return BpsPatchResult::InvalidPatch;
    // Equality fails too, since the footer must still follow the metadata.
    if (*metadata_size >= patch.size() - in.pos) return BpsPatchResult::InvalidPatch;
    in.pos += static_cast<std::size_t>(*metadata_size);
    if (*source_size != source.size()) return BpsPatchResult::SourceSizeMismatch;
    // Must come before the reserve below, which would otherwise allocate whatever size the patch
    // claims.
    if (*target_size > max_bps_target_size) return BpsPatchResult::InvalidPatch;

    std::vector<std::uint8_t> target;
    target.reserve(static_cast<std::size_t>(*target_size));
    std::uint64_t source_cursor = 0, target_cursor = 0;
    // The last 12 bytes are the BPS footer of three CRC32 values, not actions.
    const std::size_t actions_end = patch.size() >= 12 ? patch.size() - 12 : 0;
    while (in.pos < actions_end) {
        const auto command = in.number();
        if (!command) return BpsPatchResult::InvalidPatch;
        // The low two bits pick the action and the rest is length minus one: 14 is a SourceCopy of
        // 4 bytes.
        const std::uint64_t length = (*command >> 2) + 1;
        // Keeps the target within its declared size, so this subtraction cannot wrap on the next
        // action.
        if (length > *target_size - target.size()) return BpsPatchResult::InvalidPatch;
        switch (*command & 3u) {
        case 0: {  // SourceRead: the source byte at the output position
            const std::uint64_t at = target.size();
            if (at > source.size() || length > source.size() - at) return BpsPatchResult::InvalidPatch;
            target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(at),
                          source.begin() + static_cast<std::ptrdiff_t>(at + length));
            break;
        }
        case 1: {  // TargetRead: bytes from the patch itself
            if (length > patch.size() - in.pos) return BpsPatchResult::InvalidPatch;
            target.insert(target.end(), patch.begin() + static_cast<std::ptrdiff_t>(in.pos),
                          patch.begin() + static_cast<std::ptrdiff_t>(in.pos + length));
            in.pos += static_cast<std::size_t>(length);
            break;
        }
        case 2: {  // SourceCopy
            const auto offset = in.number();
            if (!offset) return BpsPatchResult::InvalidPatch;
            const auto cursor = move(source_cursor, *offset, source.size());
            if (!cursor || length > source.size() - *cursor) return BpsPatchResult::InvalidPatch;
            target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(*cursor),
                          source.begin() + static_cast<std::ptrdiff_t>(*cursor + length));
            // The next SourceCopy offset counts from the end of this run, not its start.
            source_cursor = *cursor + length;
            break;
        }
        default: {  // TargetCopy, byte by byte so that overlapping runs repeat
            const auto offset = in.number();
            if (!offset) return BpsPatchResult::InvalidPatch;
            const auto cursor = move(target_cursor, *offset, target.size());
            // Only the start needs checking, as each appended byte keeps the end ahead of the
            // cursor. With target AB, cursor 0 and length 4, the result is ABABAB.
            if (!cursor || *cursor >= target.size()) return BpsPatchResult::InvalidPatch;
            std::uint64_t from = *cursor;
            for (std::uint64_t i = 0; i < length; ++i) target.push_back(target[static_cast<std::size_t>(from++)]);
            target_cursor = from;
            break;
        }
        }
    }
    // Rejects a patch whose last action ran into the footer, and one too short to have a footer.
    if (in.pos + 12 != patch.size()) return BpsPatchResult::InvalidPatch;
    output = std::move(target);
    return BpsPatchResult::Success;
}

} // namespace mavlen::mods
