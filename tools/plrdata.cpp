// plrdata: creates and inspects the product's data directories.
//   plrdata create DIR [USERS]  makes every product file, with its keys and owner names, and
//                               writes the users of the sample file USERS (the built-in
//                               sample users when none is named) into the user file
//   plrdata stat DIR [FILE]     record counts and key definitions
//   plrdata dump DIR FILE       every record as hex and text (passwords hidden)
//   plrdata load DIR USER       logs in as USER (the password is read from standard input,
//                               without echo on a terminal) and inserts sample companies
//   plrdata sample DIR --clients N [--user USER]
//                               logs in as USER (KLOVUD when none is named; the password as
//                               for load) and inserts N sample clients with their contacts,
//                               addresses, notes, activities and opportunities; a progress
//                               line goes to standard error when it is a terminal
//   plrdata tables              the table reference (Markdown) from the built-in dictionary
//   plrdata plan FILE           the query plans of a plan file (QryPlan, QryPlanOutput) in
//                               words: per statement its SQL text and its plan trees
#include "tools/data_directory.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/plan_file.h"
#include "tools/sample_clients.h"
#include "tools/sample_rows.h"
#include "tools/table_reference.h"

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

// The options of "sample": --clients N (required) and --user USER, in any order.
bool sampleOptions(int argc, char** argv, int& clients, std::string& user, std::string& error) {
    clients = 0;
    for (int i = 3; i < argc; i += 2) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        std::string value = argv[i + 1];
        if (option == "--clients") {
            char* end = nullptr;
            errno = 0;
            long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || n < 1 ||
                n > sample_clients::kMaxClients) {
                error = "--clients takes a number from 1 to " +
                        std::to_string(sample_clients::kMaxClients) + ", not " + value;
                return false;
            }
            clients = static_cast<int>(n);
        } else if (option == "--user" && !value.empty()) {
            user = value;
        } else {
            error = "unknown option " + option;
            return false;
        }
    }
    if (clients == 0) error = "--clients N is required";
    return clients != 0;
}

int usage() {
    std::fputs(
        "usage: plrdata create DIR [USERS]\n"
        "       plrdata stat DIR [FILE]\n"
        "       plrdata dump DIR FILE\n"
        "       plrdata load DIR USER   (password on standard input)\n"
        "       plrdata sample DIR --clients N [--user USER]   (password on standard input)\n"
        "       plrdata tables\n"
        "       plrdata plan FILE\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "tables") {
        std::string error;
        int result = TableReferencePrint(std::cout, error);
        std::cout.flush();
        if (result != 0) std::fprintf(stderr, "plrdata: %s\n", error.c_str());
        return result == 0 ? 0 : 1;
    }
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
    } else if (command == "plan" && argc == 3) {
        result = PlanFilePrint(argv[2], std::cout, error);
    } else if (command == "dump" && argc == 4) {
        result = DataDirDump(directory, argv[3], std::cout, error);
    } else if (command == "load" && argc == 4) {
        std::string password = readPassword();
        result = SampleRowsLoad(directory, argv[3], password, std::cout, error);
    } else if (command == "sample") {
        int clients = 0;
        std::string user = "KLOVUD";
        if (!sampleOptions(argc, argv, clients, user, error)) {
            std::fprintf(stderr, "plrdata: %s\n", error.c_str());
            return usage();
        }
        std::string password = readPassword();
        result = SampleClientsLoad(directory, clients, user, password, std::cout,
                                   ::isatty(STDERR_FILENO) ? &std::cerr : nullptr, error);
    } else {
        return usage();
    }
    std::cout.flush();
    if (result != 0) std::fprintf(stderr, "plrdata: %s\n", error.c_str());
    if (result != 0 && command != "create" && DataDirOfAnotherFormat(directory))
        std::fprintf(stderr,
                     "plrdata: %s holds a data file of another format than this version reads; "
                     "make a new data directory with \"plrdata create NEWDIR\" and fill it "
                     "again (\"plrdata load\" or \"plrdata sample\")\n",
                     directory.c_str());
    return result;
}
