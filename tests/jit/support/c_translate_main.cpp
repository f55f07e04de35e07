// Writes the C form of a cross-compiled program, for tests and benchmarks that
// compare live-generated code with the C generator's output:
//   jit_c_translate <elf> <relocatable: 0|1> <table name> <output.c>
#include "N64Mavlen/driver.h"
#include "program.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " <elf> <relocatable: 0|1> <table name> <output.c>\n";
        return 2;
    }
    try {
        N64Mavlen::configure_decoder();
        const jit_test::Program program = jit_test::load_program(argv[1], std::string(argv[2]) == "1");
        std::ostringstream text;
        if (!jit_test::write_c_translation(program, argv[3], text)) return 1;
        std::ofstream(argv[4]) << text.str();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
