#pragma once
// The cartridge's save memory: one byte array in host memory, mirrored to
// "saves/<name>.bin" in the configuration folder by a writer thread of its own,
// 10 ms after a burst of save accesses ends or after 129 accesses in a row.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace mavlen {

enum class SaveType : std::int32_t {
    save_none = 0,
    save_eeprom_4k = 1,
    save_eeprom_16k = 2,
    save_sram = 3,
    save_flashram = 4,
    save_any = 5,
};

void set_save_type(SaveType type);
SaveType get_save_type();
// Bytes of save data for a type; 0 for types outside 1-5.
std::size_t get_save_size(SaveType type);
bool sram_allowed(SaveType type = get_save_type());
bool eeprom_allowed(SaveType type = get_save_type());
bool flashram_allowed(SaveType type = get_save_type());

enum class SaveFileStatus {
    loaded,      // the file (or its ".bak" copy) held exactly the save size
    missing,     // neither could be read: the save data is all zeros
    wrong_size,  // a file of another size: the bytes that fit were taken, the rest left as it was
    invalid_name, // the requested file name is not a plain file name; nothing changed
    unusable      // the requested file's folder cannot be made; the old file stays in use
};

std::filesystem::path get_save_folder();
std::filesystem::path get_save_file_path();

// Sizes the save data for the current save type, reads "saves/<game id>.bin"
// and starts the writer thread. Called once per boot.
SaveFileStatus init_saving(std::uint8_t* rdram, std::string_view game_id);

// Writes pending changes to the current file, then switches to
// "saves/<subfolder>/<base name>.bin" and reads it into the save data.
SaveFileStatus change_save_file(std::string_view subfolder, std::string_view base_name);

// Reads the current save file into the save data (no change of size).
SaveFileStatus read_save_file();
// Writes the whole save data to the current save file through the safe-write
// scheme; shows a message and returns false when that fails.
bool write_save_file();
// Save-file writes attempted since the process started.
std::uint64_t save_file_write_count();
// Passes of the writer finished since the process started: each ends after the
// quiet pause or the 129th access, once the change it saw is written. A change
// made before a pass began is on disk when the count has grown by two.
std::uint64_t save_writer_pass_count();
// False once the writer thread has made its last pass.
bool save_writer_running();

// Save data access. Ranges are clipped to the save data; bytes read from
// beyond it are zero.
void save_write_bytes(const void* source, std::size_t offset, std::size_t count);
void save_read_bytes(void* destination, std::size_t offset, std::size_t count);
void save_fill_bytes(std::size_t offset, std::size_t count, std::uint8_t value);
// SRAM transfers between the emulated RAM and the save data; a transfer into
// the save data notifies the writer once.
void save_write_from_rdram(std::uint8_t* rdram, std::uint32_t ram_address, std::size_t offset, std::size_t count);
void save_read_into_rdram(std::uint8_t* rdram, std::uint32_t ram_address, std::size_t offset, std::size_t count);

// Lets the writer finish its last pass (writing any pending change) and joins it.
void join_save_thread();

} // namespace mavlen
