/*
 * Keeps the game's save data in one memory buffer and lets a background thread write it to disk.
 * Reads and writes, from host memory or emulated RAM, go to the buffer under the mutex; a write
 * then signals the writer, which gathers a burst of signals into one file write. The save type
 * must be set before init_saving, which sizes the buffer, reads the file and starts the thread.
 * Switching files first waits for the writer to answer a flush, then changes the paths and reads
 * the new file into the same buffer.
 */
#include "mavlen/save.h"

#include "mavlen_core/error_path.h"
#include "mavlen/config_path.h"
#include "mavlen_core/game_status.h"
#include "mavlen/safe_file.h"
#include "rdram_layout.h"

#include <algorithm>
#include <atomic>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace mavlen {
namespace {

constexpr std::int64_t writer_pause_us = 10'000;
constexpr int writes_before_forced_flush = 129;
// How often a semaphore retries in a busy loop before it blocks in the operating system.
constexpr int semaphore_spins = 10000;

struct SaveState {
    std::atomic<SaveType> type{SaveType::save_none};
    std::mutex mutex; // guards data and the paths
    std::vector<std::uint8_t> data;
    fs::path folder;
    fs::path file;
    moodycamel::LightweightSemaphore write_notifications{0, semaphore_spins};
    moodycamel::LightweightSemaphore flush_requests{0, semaphore_spins};
    moodycamel::LightweightSemaphore flush_done{0, semaphore_spins};
    std::thread writer;
    std::atomic<bool> stop_writer{false};
    // Not the same as writer.joinable(): a writer that ended by itself on exit_flag is no longer
    // running but still has to be joined.
    std::atomic<bool> writer_running{false};
    std::atomic<std::uint64_t> write_count{0};
    std::atomic<std::uint64_t> pass_count{0};
};

// Built on first use. The writer must be joined before this object is destroyed at exit, because
// destroying a joinable std::thread terminates the process.
SaveState& state() {
    static SaveState instance;
    return instance;
}

void notify_writer() { state().write_notifications.signal(); }

void set_paths(std::string_view subfolder, std::string_view base_name) {
    fs::path folder = get_config_path() / "saves";
    if (!subfolder.empty()) folder /= std::string(subfolder);
    // The extension is appended, not replaced, so a base name "a.b" gives "a.b.bin".
    fs::path file = folder / (std::string(base_name) + ".bin");
    std::lock_guard lock(state().mutex);
    state().folder = std::move(folder);
    state().file = std::move(file);
}

// The largest save file read: a bigger one still gives its first bytes, but a
// device or a file of gigabytes is never read whole.
constexpr std::uint64_t max_save_read = 0x20000;

void writer_pass() {
    SaveState& s = state();
    bool pending = false;
    int count = 0;
    // Each notification restarts the 10 ms wait, so the loop ends once the game has been quiet
    // that long and a burst costs one file write.
    while (s.write_notifications.wait(writer_pause_us)) {
        pending = true;
        // A steady stream with gaps under 10 ms would never let the wait time out; the 129th
        // notification ends the pass, and the rest are left for the next one.
        if (++count == writes_before_forced_flush) break;
    }
    if (pending) write_save_file();
    // Answered after the write above, so change_save_file moves the paths only once this pass has
    // stored its changes in the old file. One request is answered per pass.
    if (s.flush_requests.tryWait()) s.flush_done.signal();
    // Idle passes count too, so this rises about every 10 ms even when nothing is saved.
    s.pass_count.fetch_add(1);
}

bool writer_should_stop() { return exit_flag.load() || state().stop_writer.load(); }

void writer_body() {
    SaveState& s = state();
    // Runs until the runtime exits (or the thread is joined); the last pass below
    // still writes whatever changed.
    while (!writer_should_stop()) writer_pass();
    // A change that arrived after the last pass timed out must still reach the disk.
    bool pending = false;
    while (s.write_notifications.tryWait()) pending = true;
    if (pending) write_save_file();
    // Cleared only after the final write, since change_save_file takes false to mean that the
    // writer has nothing left to store.
    s.writer_running.store(false);
    while (s.flush_requests.tryWait()) s.flush_done.signal();
}

// The part of [offset, offset + count) that lies inside the save data.
std::size_t bytes_in_range(std::size_t offset, std::size_t count) {
    // The caller must hold the mutex. With 512 bytes of data, offset 500 and count 32 give 12, and
    // offset 512 gives 0. Comparing with size - offset avoids the overflow that offset + count
    // could have.
    const std::size_t size = state().data.size();
    return offset < size ? std::min(count, size - offset) : 0;
}

} // namespace

void set_save_type(SaveType type) { state().type.store(type); }
SaveType get_save_type() { return state().type.load(); }

// The EEPROM names count bits: 4096 / 8 = 512 bytes. A type without storage gets 0, which makes
// the buffer empty: writes are dropped and reads give zeros. No size here may exceed
// max_save_read, or the end of a full file would not be read.
std::size_t get_save_size(SaveType type) {
    switch (type) {
    case SaveType::save_eeprom_4k: return 512;
    case SaveType::save_eeprom_16k: return 2048;
    case SaveType::save_sram: return 32768;
    case SaveType::save_flashram: return 0x20000;
    case SaveType::save_any: return 0x20000;
    default: return 0;
    }
}

bool sram_allowed(SaveType type) { return type == SaveType::save_sram || type == SaveType::save_any; }
bool eeprom_allowed(SaveType type) {
    return type == SaveType::save_eeprom_4k || type == SaveType::save_eeprom_16k || type == SaveType::save_any;
}
bool flashram_allowed(SaveType type) { return type == SaveType::save_flashram || type == SaveType::save_any; }

fs::path get_save_folder() {
    std::lock_guard lock(state().mutex);
    return state().folder;
}

fs::path get_save_file_path() {
    std::lock_guard lock(state().mutex);
    return state().file;
}

// Throws when the folder cannot be made, before the buffer is touched. Otherwise it falls back
// from the save file to its backup and copies what fits; the buffer keeps the size init_saving
// gave it.
SaveFileStatus read_save_file() {
    const fs::path folder = get_save_folder();
    const fs::path file = get_save_file_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("create_directories", folder, ec);

    std::uint64_t file_size = 0;
    std::string why;
    std::optional<std::vector<std::uint8_t>> bytes = read_regular_file(file, {max_save_read, true}, &why, &file_size);
    if (!bytes) {
        // A missing file is normal for a new game and gives no warning, though the backup is still
        // tried.
        if (why != "it does not exist")
            std::fprintf(stderr, "[WARN] Save file %s is not read: %s\n", file.c_str(), why.c_str());
        bytes = read_regular_file(backup_file_path(file), {max_save_read, true}, nullptr, &file_size);
    }

    std::lock_guard lock(state().mutex);
    std::vector<std::uint8_t>& data = state().data;
    if (!bytes) {
        // Clears what the previous file left behind, so that a new save starts blank.
        std::fill(data.begin(), data.end(), 0);
        return SaveFileStatus::missing;
    }
    // A shorter file leaves the rest of the save data as it was.
    std::copy_n(bytes->begin(), std::min(bytes->size(), data.size()), data.begin());
    // A 512-byte file read into a 2048-byte buffer fills the first 512 bytes and reports
    // wrong_size.
    if (file_size == data.size()) return SaveFileStatus::loaded;
    std::fprintf(stderr, "[WARN] Save file %s holds %llu bytes instead of %zu\n", file.c_str(),
                 static_cast<unsigned long long>(file_size), data.size());
    return SaveFileStatus::wrong_size;
}

bool write_save_file() {
    SaveState& s = state();
    std::vector<std::uint8_t> snapshot;
    fs::path file;
    {
        // Only the copy is made under the lock; the slow disk write then works on the snapshot and
        // does not hold up threads that access the save.
        std::lock_guard lock(s.mutex);
        snapshot = s.data;
        file = s.file;
    }
    // Counts attempts, so a failed write is included.
    s.write_count.fetch_add(1);
    if (write_file_with_backup(file, snapshot)) return true;
    detail::show_message("Failed to write to the save file. Check your file permissions and whether the save folder "
                         "has been moved to Dropbox or similar, as this can cause issues.");
    return false;
}

std::uint64_t save_file_write_count() { return state().write_count.load(); }
std::uint64_t save_writer_pass_count() { return state().pass_count.load(); }
bool save_writer_running() { return state().writer_running.load(); }

SaveFileStatus init_saving(std::uint8_t* /*rdram*/, std::string_view game_id) {
    SaveState& s = state();
    if (s.writer.joinable()) MAVLEN_FATAL("The save thread was started twice.");
    set_paths({}, game_id);
    {
        std::lock_guard lock(s.mutex);
        s.data.assign(get_save_size(get_save_type()), 0);
    }
    // If this throws, the writer has not been started, so init_saving can be called again for the
    // next game start.
    const SaveFileStatus status = read_save_file();
    // Notifications from before this boot belong to no file.
    while (s.write_notifications.tryWait()) {
    }
    s.stop_writer.store(false);
    // Set before the thread exists: set later, it could overwrite the false that a quickly ending
    // writer stores.
    s.writer_running.store(true);
    s.writer = std::thread(writer_body);
    return status;
}

SaveFileStatus change_save_file(std::string_view subfolder, std::string_view base_name) {
    // The names come from a mod: they must stay inside the saves folder and be
    // usable as names there (with room for ".bin.bak.temp").
    if (!is_portable_file_name(base_name, 200) || (!subfolder.empty() && !is_portable_file_name(subfolder, 200))) {
        std::fprintf(stderr, "[WARN] Refusing save file name \"%.*s\" in \"%.*s\"\n", static_cast<int>(base_name.size()),
                     base_name.data(), static_cast<int>(subfolder.size()), subfolder.data());
        return SaveFileStatus::invalid_name;
    }
    SaveState& s = state();
    if (s.writer_running.load()) {
        // Pending changes belong to the old file, so they must be written before set_paths
        // redirects the writer.
        s.flush_requests.signal();
        // A writer that ends meanwhile has written everything pending on its way out.
        while (!s.flush_done.wait(writer_pause_us) && s.writer_running.load()) {
        }
    }
    const fs::path old_folder = get_save_folder();
    const fs::path old_file = get_save_file_path();
    set_paths(subfolder, base_name);
    try {
        return read_save_file();
    } catch (const fs::filesystem_error& e) {
        // The new folder cannot be made: keep saving to the old file.
        std::fprintf(stderr, "[WARN] Cannot use save file %s: %s\n", get_save_file_path().c_str(), e.what());
        // Locked only after the message, because get_save_file_path takes the same non-recursive
        // mutex. The failed folder creation left the buffer alone, so it still matches the old
        // paths.
        std::lock_guard lock(s.mutex);
        s.folder = old_folder;
        s.file = old_file;
        return SaveFileStatus::unusable;
    }
}

void save_write_bytes(const void* source, std::size_t offset, std::size_t count) {
    {
        std::lock_guard lock(state().mutex);
        const std::size_t n = bytes_in_range(offset, count);
        if (n > 0) std::memcpy(state().data.data() + offset, source, n);
    }
    // Signalled after the change is in the buffer, so the pass it wakes sees the new bytes.
    notify_writer();
}

// Bytes past the end of the save read as zero: with 512 bytes of data, offset 500 and count 32
// give 12 saved bytes and 20 zeros.
void save_read_bytes(void* destination, std::size_t offset, std::size_t count) {
    std::lock_guard lock(state().mutex);
    const std::size_t n = bytes_in_range(offset, count);
    auto* to = static_cast<std::uint8_t*>(destination);
    if (n > 0) std::memcpy(to, state().data.data() + offset, n);
    std::memset(to + n, 0, count - n);
}

void save_fill_bytes(std::size_t offset, std::size_t count, std::uint8_t value) {
    {
        std::lock_guard lock(state().mutex);
        const std::size_t n = bytes_in_range(offset, count);
        if (n > 0) std::memset(state().data.data() + offset, value, n);
    }
    notify_writer();
}

void save_write_from_rdram(std::uint8_t* rdram, std::uint32_t ram_address, std::size_t offset, std::size_t count) {
    {
        std::lock_guard lock(state().mutex);
        const std::size_t n = bytes_in_range(offset, count);
        // Emulated RAM keeps its bytes in swapped order within each word, so they are looked up
        // one by one instead of with memcpy. An address without RAM behind it leaves its save byte
        // unchanged.
        for (std::size_t i = 0; i < n; ++i) {
            if (const std::uint8_t* from = detail::rdram_byte(rdram, ram_address + static_cast<std::uint32_t>(i))) {
                state().data[offset + i] = *from;
            }
        }
    }
    notify_writer();
}

void save_read_into_rdram(std::uint8_t* rdram, std::uint32_t ram_address, std::size_t offset, std::size_t count) {
    std::lock_guard lock(state().mutex);
    const std::size_t n = bytes_in_range(offset, count);
    for (std::size_t i = 0; i < count; ++i) {
        if (std::uint8_t* to = detail::rdram_byte(rdram, ram_address + static_cast<std::uint32_t>(i))) {
            *to = i < n ? state().data[offset + i] : 0;
        }
    }
}

// The writer sees the stop flag when its current pass ends, and stores what is pending before it
// returns. Does nothing if no writer was started or it is already joined.
void join_save_thread() {
    SaveState& s = state();
    if (!s.writer.joinable()) return;
    s.stop_writer.store(true);
    s.writer.join();
}

} // namespace mavlen
