// Runs a shell command for a test that drives a built program: its exit status, with what it
// wrote to standard output and standard error gathered into one text.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// The command's exit status (-1 when it could not be started or did not exit), its output in
// `output`.
inline int run(const std::string& command, std::string& output) {
    output.clear();
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
