// plrdata: creates and inspects the product's data directories.
//   plrdata create DIR [USERS]  makes every product file, with its keys and owner names, and
//                               writes the users of the sample file USERS (the built-in
//                               sample users when none is named) into the user file
//   plrdata stat DIR [FILE]     record counts and key definitions
//   plrdata dump DIR FILE       every record as hex and text (passwords hidden)
//   plrdata load DIR USER       logs in as USER (the password is read from standard input,
//                               without echo on a terminal) and inserts sample companies
#include "tools/data_directory.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/sample_rows.h"

namespace {

// The first line of standard input, read without echo when it is a terminal.
std::string readPassword() {
    termios saved{};
    bool quiet = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
        std::fputs("Password: ", stderr);
    }
    std::string line;
    std::getline(std::cin, line);
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    return line;
}

int usage() {
    std::fputs(
        "usage: plrdata create DIR [USERS]\n"
        "       plrdata stat DIR [FILE]\n"
        "       plrdata dump DIR FILE\n"
        "       plrdata load DIR USER   (password on standard input)\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string command = argv[1];
    std::string directory = argv[2];
    std::string error;
    int result;
    if (command == "create" && (argc == 3 || argc == 4)) {
        result = argc == 4 ? DataDirCreateFromFile(directory, argv[3], error)
                           : DataDirCreate(directory, error);
        if (result == 0) std::cout << "created " << directory << '\n';
    } else if (command == "stat" && (argc == 3 || argc == 4)) {
        result = DataDirStat(directory, argc == 4 ? argv[3] : "", std::cout, error);
    } else if (command == "dump" && argc == 4) {
        result = DataDirDump(directory, argv[3], std::cout, error);
    } else if (command == "load" && argc == 4) {
        std::string password = readPassword();
        result = SampleRowsLoad(directory, argv[3], password, std::cout, error);
    } else {
        return usage();
    }
    std::cout.flush();
    if (result != 0) std::fprintf(stderr, "plrdata: %s\n", error.c_str());
    return result;
}
