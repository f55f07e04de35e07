/*
 * Reads and writes JSON preset files and turns failures into a false result plus a message. Each
 * failure text goes to stderr and, if the caller passed a string, into that string, which is left
 * alone on success. Saving goes through a temporary file that is renamed over the target as the
 * last step.
 */
#include "lumra/presets/preset_library.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace Lumra::presetfile {

void report(std::string* message, const std::string& text) {
    std::fputs(text.c_str(), stderr);
    if (message != nullptr) *message = text;
}

bool readDocument(const std::filesystem::path& path, const std::function<void(const nlohmann::json&)>& read,
                  std::string* message) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        report(message, "Unable to open file at " + path.string() + ".\n");
        return false;
    }
    try {
        // Comments are not part of the format.
        const nlohmann::json document = nlohmann::json::parse(stream, nullptr, true, false);
        // Runs inside the try block, so an exception from the callback is reported like a parse
        // error. Whatever the callback had changed by then stays changed.
        read(document);
    } catch (const std::exception& e) {
        report(message, "Unable to read file at " + path.string() + ": " + e.what() + "\n");
        return false;
    }
    return true;
}

bool writeDocument(const std::filesystem::path& path, const nlohmann::json& document, std::string* message) {
    std::string text;
    try {
        // Serialised before any file is opened; dump throws on text that is not valid UTF-8, and
        // then the disk is untouched.
        text = document.dump(4) + "\n";
    } catch (const std::exception& e) {
        report(message, "Error when saving file to " + path.string() + ": " + e.what() + "\n");
        return false;
    }
    // The old file stays until the new one is complete.
    std::filesystem::path temporary = path;
    // Appended to the full name, so a.json becomes a.json.temp in the same directory and the
    // rename stays on one file system.
    temporary += ".temp";
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    if (!stream) {
        report(message, "Unable to save file to " + path.string() + ".\n");
        return false;
    }
    stream.write(text.data(), std::streamsize(text.size()));
    stream.close();
    std::error_code error;
    // Tested after close, because buffered data may fail to reach the disk only then.
    if (stream.fail()) {
        std::filesystem::remove(temporary, error);
        report(message, "Error when saving file to " + path.string() + ".\n");
        return false;
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        report(message, "Error when saving file to " + path.string() + ".\n");
        return false;
    }
    return true;
}

} // namespace Lumra::presetfile
