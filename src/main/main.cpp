// Entry point. Start-up grows step by step into the full sequence; for now it
// checks the project version, sets up timing and the console option.
#include "mavlen/version.h"
#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* project_version_string = "0.5.0";
constexpr const char* program_name = "Duskhollows 64: Mavlenized";

// Scans for "--show-console" and stops at the first match. On this platform the
// standard streams already reach the terminal the program was started from, so
// there is no console to allocate and the option changes nothing else.
bool show_console_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show-console") == 0) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    mavlen::Version project_version;
    if (!mavlen::Version::from_string(project_version_string, project_version)) {
        std::fprintf(stderr, "Invalid version string: %s\n", project_version_string);
        return 1;
    }

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    platform::begin_timer_resolution(1);

    const bool console = show_console_requested(argc, argv);
    (void)console;

    std::printf("%s %s\n", program_name, project_version.to_string().c_str());

    platform::end_timer_resolution(1);
    return 0;
}
