// The program's entry point.
#include "port/program.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int status = port::run_program(argc, argv);
    // Game threads are never joined and may still be inside the runtime: the
    // process ends here without running the destructors they could still use.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
