#pragma once
// Runs a body in a forked child with its standard output captured, for tests
// of process-wide state that is built once or ends the process.
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ui_test {

struct ChildResult {
    int exit_code = -1; // -1 when it did not exit normally
    std::string out;
};

template <typename Body>
ChildResult run_child(Body body) {
    ChildResult r;
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return r;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        body();
        std::fflush(stdout);
        _exit(0);
    }
    close(pipefd[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        r.out.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    return r;
}

} // namespace ui_test
