/*
 * Writes a set of files in two phases: every content goes to a temporary file first, and renaming
 * starts only when all of them are written, flushed and closed. A failure in the first phase
 * removes the temporaries made so far and touches no output.
 */
#include "tool_output/output_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool_output {

namespace {

std::string reason(const std::filesystem::path& path, int code) {
    return "cannot write " + path.string() + ": " + std::strerror(code);
}

// The whole of `contents` to a new temporary file beside `path`; its name in `temporary`.
bool write_temporary(const OutputFile& file, std::filesystem::path& temporary, std::string& error) {
    // In the same folder as the output, because rename cannot cross file systems.
    std::string pattern = (file.path.parent_path() / ("." + file.path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = reason(file.path, errno);
        return false;
    }
    // Set as soon as the file exists, so that the caller can remove it even when a later step
    // fails.
    temporary = pattern;
    // mkstemp makes the file private; an output gets what a new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can only be read by setting it, hence the two calls above; the change is
    // process-wide for that moment. A mask of 022 gives mode 0644.
    int failure = ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    const char* data = file.contents.data();
    std::size_t left = file.contents.size();
    while (failure == 0 && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of nothing sets no errno, so EIO stands in; going on could loop forever.
            failure = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        left -= std::size_t(n);
    }
    // A full disk may show only when the data reaches it.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // Closed on every path, but an earlier error is the one reported.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        error = reason(file.path, failure);
        return false;
    }
    return true;
}

} // namespace

bool write_all_or_none(const std::vector<OutputFile>& files, std::string& error) {
    std::vector<std::filesystem::path> temporaries;
    auto remove_temporaries = [&temporaries] {
        for (const auto& t : temporaries) ::unlink(t.c_str());
    };
    for (const OutputFile& file : files) {
        std::filesystem::path temporary;
        const bool written = write_temporary(file, temporary, error);
        // Before the test of `written`, so a half-written file is removed too. The name is empty
        // only when no file was made.
        if (!temporary.empty()) temporaries.push_back(temporary);
        if (!written) {
            remove_temporaries();
            return false;
        }
    }
    // Every file has its temporary by now, so both lists match index by index.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(temporaries[i].c_str(), files[i].path.c_str()) != 0) {
            error = reason(files[i].path, errno);
            for (std::size_t j = i; j < temporaries.size(); ++j) ::unlink(temporaries[j].c_str());
            return false;
        }
    }
    return true;
}

} // namespace tool_output
