#pragma once
// Thread names. Linux limits a thread's kernel name to 15 characters; the full
// name is kept in our own per-thread record so logs show it unshortened.
#include <string>
#include <string_view>

namespace platform {

// Names the calling thread: the full name for our records, a shortened one for the OS.
void set_current_thread_name(std::string_view name);

// The full name given to the calling thread, or "" when none was given.
const std::string& current_thread_name();

// The name the OS is given for `name`: at most 15 bytes, never cutting a UTF-8 sequence.
std::string os_thread_name(std::string_view name);

// The name the OS currently holds for the calling thread.
std::string current_os_thread_name();

} // namespace platform
