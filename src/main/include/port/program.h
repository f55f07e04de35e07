#pragma once
// The program's start-up, run and shutdown, as a function: `main` calls it, and
// tests call it in a child process that set up what the process needs first
// (virtual controllers, for one).
namespace port {

// Returns the exit status: 0 after a normal shutdown, 1 when start-up cannot go on.
int run_program(int argc, char** argv);

} // namespace port
