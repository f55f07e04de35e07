/*
 * Reads a regular file into memory, up to a size limit, and turns down folders, devices and pipes.
 * The type, the size and the bytes all come from one open descriptor, checked in that order before
 * anything is allocated. Each refusal returns nullopt and, if the caller passed why, a short
 * reason.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

std::optional<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, RegularFileLimit limit,
                                                           std::string* why, std::uint64_t* file_size) {
    auto refuse = [&](const char* reason) -> std::optional<std::vector<std::uint8_t>> {
        if (why != nullptr) *why = reason;
        return std::nullopt;
    };
    // Non-blocking, so that opening a FIFO returns at once; the type is checked on
    // the open descriptor, so nothing can be swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(errno == ENOENT ? "it does not exist" : "it cannot be opened");
    // Closes the descriptor on every way out, including the early refusals.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse("it cannot be opened");
    if (S_ISDIR(st.st_mode)) return refuse("it is a folder");
    if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Stored before the limit check, so the caller learns the full size even when the file is
    // refused or cut short.
    if (file_size != nullptr) *file_size = size;
    if (size > limit.max_size && !limit.truncate) return refuse("it is too large");
    std::vector<std::uint8_t> bytes;
    try {
        // With a limit of 10, a 25-byte file that may be truncated yields its first 10 bytes.
        bytes.resize(static_cast<std::size_t>(std::min(size, limit.max_size)));
    } catch (const std::bad_alloc&) {
        return refuse("there is not enough memory to read it");
    } catch (const std::length_error&) {
        return refuse("there is not enough memory to read it");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse("it cannot be read");
        if (n == 0) break;  // shrank meanwhile
        done += static_cast<std::size_t>(n);
    }
    // Drops the unread tail if the file shrank; bytes added after fstat are not read.
    bytes.resize(done);
    return bytes;
}

} // namespace platform
