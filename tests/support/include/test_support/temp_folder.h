/*
 * Creates a uniquely named folder under the system's temporary directory and deletes it with its
 * contents when the object is destroyed; copying is disabled so that two objects cannot delete the
 * same folder.
 */
#pragma once
// A fresh folder per test, removed afterwards.
#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace test_support {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mavlen-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the path is taken from the pattern afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace test_support
