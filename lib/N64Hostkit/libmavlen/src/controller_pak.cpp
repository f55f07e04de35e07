// The controller pak: a directory file of 16 note records and one data file
// per note in the saves folder, read again on every call.
#include "osmantle/callbacks.h"
#include "osmantle/controllers.h"
#include "osmantle/ultra.h"

#include "mavlen_core/helpers.h"
#include "mavlen_core/rdram.h"
#include "mavlen/save.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using mavlen::get_arg;
using mavlen::get_stack_arg;

namespace osmantle::pak {
namespace {

// Offsets of the OSPfs and OSPfsState fields.
namespace pfs_field {
// The gaps between offsets give the field widths: id runs from 0x0C to 0x2C and label from 0x2C to
// 0x4C, 32 bytes each.
constexpr std::uint32_t status = 0x00;
constexpr std::uint32_t queue = 0x04;
constexpr std::uint32_t channel = 0x08;
constexpr std::uint32_t id = 0x0C;
constexpr std::uint32_t label = 0x2C;
constexpr std::uint32_t version = 0x4C;
constexpr std::uint32_t dir_size = 0x50;
constexpr std::uint32_t inode_table = 0x54;
constexpr std::uint32_t minode_table = 0x58;
constexpr std::uint32_t dir_table = 0x5C;
constexpr std::uint32_t inode_start_page = 0x60;
constexpr std::uint32_t banks = 0x64;
constexpr std::uint32_t active_bank = 0x65;
} // namespace pfs_field
constexpr std::uint32_t label_size = 32;

// One directory entry. The default value, all zeros, is also what a free slot looks like, so
// deleting a note means writing Record{} over it.
struct Record {
    std::uint32_t file_size = 0;
    std::uint32_t game_code = 0;
    std::uint16_t company_code = 0;
    std::array<std::uint8_t, 4> extension{};
    std::array<std::uint8_t, 16> game_name{};

    // Both codes must be nonzero. osPfsAllocateFile refuses a zero in either one, so a stored note
    // can't be mistaken for a free slot.
    bool in_use() const { return game_code != 0 && company_code != 0; }
};

// Neither path depends on the channel, so all channels with a pak share the same directory and
// notes.
fs::path header_path() { return mavlen::get_save_folder() / "controllerpak_header.bin"; }
fs::path note_path(int note) {
    return mavlen::get_save_folder() / ("controllerpak_file_" + std::to_string(note) + ".bin");
}

// Writes the lowest byte first whatever the host's byte order, which keeps the directory file
// portable: 0x1234 in 2 bytes becomes 34 12.
void put_le(std::uint8_t* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = std::uint8_t(value >> (8 * i));
}
std::uint32_t get_le(const std::uint8_t* in, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint32_t(in[i]) << (8 * i);
    return value;
}

// A record that cannot be read counts as free.
Record read_record(int note) {
    std::array<std::uint8_t, record_size> bytes{};
    std::ifstream file(header_path(), std::ios::binary);
    // Records lie back to back, so note 3 starts at 3 * record_size. A missing or short file fails
    // here and gives the blank record.
    if (!file.seekg(std::streamoff(note) * record_size) ||
        !file.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
        return {};
    Record r;
    // Layout on disk: size in bytes 0 to 3, game code 4 to 7, company code 8 and 9, extension 10
    // to 13, name 14 to 29. write_record must keep the same offsets, and record_size can't go
    // below 30.
    r.file_size = get_le(&bytes[0], 4);
    r.game_code = get_le(&bytes[4], 4);
    r.company_code = std::uint16_t(get_le(&bytes[8], 2));
    std::memcpy(r.extension.data(), &bytes[10], 4);
    std::memcpy(r.game_name.data(), &bytes[14], 16);
    return r;
}

bool write_record(int note, const Record& r) {
    std::array<std::uint8_t, record_size> bytes{};
    put_le(&bytes[0], r.file_size, 4);
    put_le(&bytes[4], r.game_code, 4);
    put_le(&bytes[8], r.company_code, 2);
    std::memcpy(&bytes[10], r.extension.data(), 4);
    std::memcpy(&bytes[14], r.game_name.data(), 16);
    // Opening for both input and output keeps the other records; output alone would truncate the
    // file. This mode doesn't create a file, so the write fails unless pak_check has made the
    // directory before.
    std::fstream file(header_path(), std::ios::binary | std::ios::in | std::ios::out);
    return file.seekp(std::streamoff(note) * record_size) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()) && file.flush();
}

// Goes through read_u8 for each byte, so the translation of guest addresses stays in that helper.
template <std::size_t n>
std::array<std::uint8_t, n> read_guest_bytes(std::uint8_t* rdram, std::uint32_t address) {
    std::array<std::uint8_t, n> bytes{};
    for (std::size_t i = 0; i < n; ++i) bytes[i] = mavlen::read_u8(rdram, address + std::uint32_t(i));
    return bytes;
}

// The request's names as a record, for matching and allocation.
Record requested(std::uint8_t* rdram, std::uint32_t company, std::uint32_t game_code, std::uint32_t name,
                 std::uint32_t extension) {
    // file_size stays 0 here; osPfsAllocateFile fills it in afterwards. The company code keeps its
    // low 16 bits, so 0x10000 turns into 0 and is then refused by the callers.
    Record r;
    r.company_code = std::uint16_t(company);
    r.game_code = game_code;
    r.game_name = read_guest_bytes<16>(rdram, name);
    r.extension = read_guest_bytes<4>(rdram, extension);
    return r;
}

// file_size is left out on purpose of the match: a lookup request carries no size and would
// otherwise miss notes that have one.
bool same_note(const Record& a, const Record& b) {
    return a.game_code == b.game_code && a.company_code == b.company_code && a.extension == b.extension &&
           a.game_name == b.game_name;
}

// Returns the lowest matching slot, or -1. Free slots are compared too, so callers must reject
// zero codes first; an all-zero request would match a free record.
int find_note(const Record& wanted) {
    for (int note = 0; note < max_notes; ++note) {
        if (same_note(read_record(note), wanted)) return note;
    }
    return -1;
}

bool valid_note(std::int32_t note) { return note >= 0 && note < max_notes; }

// Looks at the data file, not at the directory record. The range test comes first so that no path
// is built from a bad number, and a file system error counts as not there.
bool note_exists(std::int32_t note) {
    std::error_code ec;
    return valid_note(note) && fs::is_regular_file(note_path(note), ec);
}

// Fills the guest's OSPfs with fixed values for a pak of one bank. Status is 0 while the fields
// are being written and becomes 1 as the last step.
void write_pfs(std::uint8_t* rdram, std::uint32_t pfs, std::uint32_t queue, std::int32_t channel) {
    mavlen::write_u32(rdram, pfs + pfs_field::status, 0);
    mavlen::write_u32(rdram, pfs + pfs_field::queue, queue);
    mavlen::write_u32(rdram, pfs + pfs_field::channel, std::uint32_t(channel));
    // id and label are both 32 bytes long, so one loop clears them. A label set by osPfsSetLabel
    // lives only in this structure and is gone after another init.
    for (std::uint32_t i = 0; i < 32; ++i) {
        mavlen::write_u8(rdram, pfs + pfs_field::id + i, 0);
        mavlen::write_u8(rdram, pfs + pfs_field::label + i, 0);
    }
    mavlen::write_u32(rdram, pfs + pfs_field::version, 0);
    mavlen::write_u32(rdram, pfs + pfs_field::dir_size, 16);
    mavlen::write_u32(rdram, pfs + pfs_field::inode_table, 8);
    mavlen::write_u32(rdram, pfs + pfs_field::minode_table, 16);
    mavlen::write_u32(rdram, pfs + pfs_field::dir_table, 24);
    mavlen::write_u32(rdram, pfs + pfs_field::inode_start_page, 5);
    mavlen::write_u8(rdram, pfs + pfs_field::banks, 1);
    mavlen::write_u8(rdram, pfs + pfs_field::active_bank, 0);
    mavlen::write_u32(rdram, pfs + pfs_field::status, 1);
}

// Shared by both init natives. The guest passes queue, pfs and channel in that order; if pak_check
// fails, the pfs structure is left untouched and its code is returned.
void init_pak(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t pfs = get_arg<1>(rdram, ctx);
    const auto channel = std::int32_t(get_arg<2>(rdram, ctx));
    const std::int32_t result = pak_check(channel);
    if (result == code::ok) write_pfs(rdram, pfs, get_arg<0>(rdram, ctx), channel);
    mavlen::set_return(ctx, result);
}

} // namespace

// Decides whether a channel has a usable pak and creates the directory file on first need. Device
// kind 1 with pak kind 2 passes; pak kind 0 and the other kinds get separate codes so the guest
// can tell an empty slot from a different accessory.
std::int32_t pak_check(int channel) {
    const auto device_info = installed_callbacks().input.device_info;
    // With no callback installed, a default DeviceInfo goes through the same tests.
    const input::DeviceInfo info = device_info ? device_info(channel) : input::DeviceInfo{};
    if (info.device_kind != 1) return code::no_controller;
    if (info.pak_kind == 0) return code::no_pak;
    if (info.pak_kind != 2) return code::other_device;
    std::error_code ec;
    if (fs::exists(header_path(), ec)) return code::ok;
    // A failure here isn't tested on its own, because the write below then fails and reports it.
    fs::create_directories(header_path().parent_path(), ec);
    // A pak whose directory cannot be kept is not usable.
    const std::vector<char> zeros(max_notes * record_size, 0);
    std::ofstream file(header_path(), std::ios::binary);
    // The flush pushes buffered bytes out now, so that a write error is seen before ok is
    // returned.
    if (!file.write(zeros.data(), std::streamsize(zeros.size())) || !file.flush()) return code::invalid;
    return code::ok;
}

} // namespace osmantle::pak

using namespace osmantle::pak;

MAVLEN_FUNC void osPfsInitPak_mavlen(std::uint8_t* rdram, mavlen_context* ctx) { init_pak(rdram, ctx); }
MAVLEN_FUNC void osPfsInitPak2_mavlen(std::uint8_t* rdram, mavlen_context* ctx) { init_pak(rdram, ctx); }

// Builds one bit per channel: paks on channels 0 and 2 give 0b0101, or 5. The native itself
// returns 0 whatever the pattern is. As it calls pak_check, it may also create the directory file.
MAVLEN_FUNC void osPfsIsPlug_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    std::uint8_t pattern = 0;
    for (int channel = 0; channel < 4; ++channel) {
        if (pak_check(channel) == code::ok) pattern |= std::uint8_t(1u << channel);
    }
    mavlen::write_u8(rdram, get_arg<1>(rdram, ctx), pattern);
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osPfsAllocateFile_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // The first four arguments come through get_arg; the fifth and later ones lie on the guest
    // stack from offset 16 in steps of 4. Here these are the extension, the size and the address
    // for the note number.
    Record r = requested(rdram, get_arg<1>(rdram, ctx), get_arg<2>(rdram, ctx), get_arg<3>(rdram, ctx),
                         get_stack_arg(rdram, ctx, 16));
    r.file_size = get_stack_arg(rdram, ctx, 20);
    const std::uint32_t note_out = get_stack_arg(rdram, ctx, 24);
    // A note stored with a zero code would read back as free and its slot would be handed out
    // again.
    if (r.company_code == 0 || r.game_code == 0) {
        mavlen::set_return(ctx, code::invalid);
        return;
    }
    // Takes the lowest free slot; reaching max_notes means that the directory is full.
    int note = 0;
    while (note < max_notes && read_record(note).in_use()) ++note;
    if (note == max_notes || !write_record(note, r)) {
        mavlen::set_return(ctx, code::invalid);
        return;
    }
    // The data file is rounded up to whole 256-byte pages: 300 bytes give (300 + 255) / 256 * 256
    // = 512. The sum is 64 bits wide so that a size near 4 GiB can't wrap to a small one. The
    // record keeps the size as requested.
    const std::vector<char> zeros((std::uint64_t(r.file_size) + 255) / 256 * 256, 0);
    std::ofstream data(note_path(note), std::ios::binary | std::ios::trunc);
    if (!data.write(zeros.data(), std::streamsize(zeros.size())) || !data.flush()) {
        mavlen::set_return(ctx, code::invalid);
        return;
    }
    // The guest's note number is written only after both files were written.
    mavlen::write_u32(rdram, note_out, std::uint32_t(note));
    mavlen::set_return(ctx, code::ok);
}

MAVLEN_FUNC void osPfsFindFile_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const Record wanted = requested(rdram, get_arg<1>(rdram, ctx), get_arg<2>(rdram, ctx), get_arg<3>(rdram, ctx),
                                    get_stack_arg(rdram, ctx, 16));
    // Zero codes skip the search, since they could match a free slot.
    const int note = wanted.company_code == 0 || wanted.game_code == 0 ? -1 : find_note(wanted);
    if (note < 0) {
        mavlen::set_return(ctx, code::invalid);
        return;
    }
    mavlen::write_u32(rdram, get_stack_arg(rdram, ctx, 20), std::uint32_t(note));
    mavlen::set_return(ctx, code::ok);
}

MAVLEN_FUNC void osPfsDeleteFile_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const Record wanted = requested(rdram, get_arg<1>(rdram, ctx), get_arg<2>(rdram, ctx), get_arg<3>(rdram, ctx),
                                    get_stack_arg(rdram, ctx, 16));
    const int note = wanted.company_code == 0 || wanted.game_code == 0 ? -1 : find_note(wanted);
    // The record is cleared before the data file goes, which frees the slot for the next
    // allocation.
    if (note < 0 || !write_record(note, Record{})) {
        mavlen::set_return(ctx, code::invalid);
        return;
    }
    std::error_code ec;
    // A data file that is already gone is no error to remove(); only a real failure sets ec and
    // throws.
    fs::remove(note_path(note), ec);
    if (ec) throw fs::filesystem_error("remove", note_path(note), ec);
    mavlen::set_return(ctx, code::ok);
}

MAVLEN_FUNC void osPfsReadWriteFile_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const auto note = std::int32_t(get_arg<1>(rdram, ctx));
    // Only the low byte counts: 1 writes to the note, 0 reads from it. Another value moves nothing
    // and still returns ok, provided the checks below pass.
    const std::uint8_t flag = std::uint8_t(get_arg<2>(rdram, ctx));
    const auto offset = std::int32_t(get_arg<3>(rdram, ctx));
    const auto size = std::int32_t(get_stack_arg(rdram, ctx, 16));
    const std::uint32_t buffer = get_stack_arg(rdram, ctx, 20);
    if (!note_exists(note)) {
        mavlen::set_return(ctx, code::invalid);
        return;
    }
    std::error_code ec;
    // The limit is the length of the data file, which is the page-rounded size, not the file_size
    // in the record.
    const std::uintmax_t length = fs::file_size(note_path(note), ec);
    if (ec) throw fs::filesystem_error("file_size", note_path(note), ec);
    // Negative values are ruled out before the casts, which would turn them into huge numbers. In
    // a 256-byte note, offset 224 with size 32 ends at 256 and passes; offset 240 is refused
    // because it isn't a multiple of 32.
    if (offset < 0 || size < 0 || offset % 32 != 0 || size % 32 != 0 ||
        std::uintmax_t(offset) + std::uintmax_t(size) > length) {
        mavlen::set_return(ctx, code::invalid);
        return;
    }
    std::vector<char> bytes(std::size_t(size), 0);
    bool done = true;
    if (flag == 1) {
        for (std::int32_t i = 0; i < size; ++i) bytes[std::size_t(i)] = char(mavlen::read_u8(rdram, buffer + i));
        // Input and output mode again, so that the bytes around the written range and the file's
        // length stay as they are.
        std::fstream file(note_path(note), std::ios::binary | std::ios::in | std::ios::out);
        done = file.seekp(offset) && file.write(bytes.data(), size) && file.flush();
    } else if (flag == 0) {
        std::ifstream file(note_path(note), std::ios::binary);
        done = file.seekg(offset) && file.read(bytes.data(), size);
        // The buffer always gets what was read, zeros where nothing was.
        for (std::int32_t i = 0; i < size; ++i) mavlen::write_u8(rdram, buffer + i, std::uint8_t(bytes[std::size_t(i)]));
    }
    mavlen::set_return(ctx, done ? code::ok : code::invalid);
}

// Whether the note exists is decided by its data file, while the values come from its directory
// record. The guest structure has the same offsets as the record on disk, ending at 0x1E, but goes
// through the rdram helpers for its byte order.
MAVLEN_FUNC void osPfsFileState_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const auto note = std::int32_t(get_arg<1>(rdram, ctx));
    const std::uint32_t state = get_arg<2>(rdram, ctx);
    if (!note_exists(note)) {
        mavlen::set_return(ctx, code::invalid);
        return;
    }
    const Record r = read_record(note);
    mavlen::write_u32(rdram, state + 0x00, r.file_size);
    mavlen::write_u32(rdram, state + 0x04, r.game_code);
    mavlen::write_u16(rdram, state + 0x08, r.company_code);
    for (std::uint32_t i = 0; i < 4; ++i) mavlen::write_u8(rdram, state + 0x0A + i, r.extension[i]);
    for (std::uint32_t i = 0; i < 16; ++i) mavlen::write_u8(rdram, state + 0x0E + i, r.game_name[i]);
    mavlen::set_return(ctx, code::ok);
}

MAVLEN_FUNC void osPfsFreeBlocks_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // Counts 256-byte pages of the notes in use, though the result is in bytes: a note of 512
    // bytes counts as 2 pages and takes 512 off capacity_bytes.
    std::int64_t used_pages = 0;
    for (int note = 0; note < max_notes; ++note) {
        const Record r = read_record(note);
        if (r.in_use()) used_pages += r.file_size / 256;
    }
    mavlen::write_u32(rdram, get_arg<1>(rdram, ctx), std::uint32_t(capacity_bytes - 256 * used_pages));
    mavlen::set_return(ctx, 0);
}

// The first output is the number of slots, the second the number in use. Each count reads the
// directory file again, so nothing cached can go stale.
MAVLEN_FUNC void osPfsNumFiles_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    std::uint32_t used = 0;
    for (int note = 0; note < max_notes; ++note) used += read_record(note).in_use() ? 1 : 0;
    mavlen::write_u32(rdram, get_arg<1>(rdram, ctx), max_notes);
    mavlen::write_u32(rdram, get_arg<2>(rdram, ctx), used);
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osPfsGetLabel_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t pfs = get_arg<0>(rdram, ctx);
    const std::uint32_t out = get_arg<1>(rdram, ctx);
    // The length stops at the first zero byte or at 32 for a full label. No terminator is written
    // to the output, so the guest must use the length stored through the third argument.
    std::uint32_t length = 0;
    while (length < label_size && mavlen::read_u8(rdram, pfs + pfs_field::label + length) != 0) ++length;
    for (std::uint32_t i = 0; i < length; ++i)
        mavlen::write_u8(rdram, out + i, mavlen::read_u8(rdram, pfs + pfs_field::label + i));
    mavlen::write_u32(rdram, get_arg<2>(rdram, ctx), length);
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osPfsSetLabel_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t pfs = get_arg<0>(rdram, ctx);
    const std::uint32_t label = get_arg<1>(rdram, ctx);
    // Once a zero has been seen, the source isn't read any further and the rest of the field is
    // zeroed. "AB" becomes 2 letters and 30 zeros, so nothing of a longer old label remains; 32
    // letters fill the field with no terminator.
    bool ended = false;
    for (std::uint32_t i = 0; i < label_size; ++i) {
        const std::uint8_t byte = ended ? 0 : mavlen::read_u8(rdram, label + i);
        ended = ended || byte == 0;
        mavlen::write_u8(rdram, pfs + pfs_field::label + i, byte);
    }
    mavlen::set_return(ctx, 0);
}
