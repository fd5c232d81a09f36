// Unnamed work files (work_file.h).
#include "platform/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

std::string folderOf(const std::string& folder) {
    if (!folder.empty()) return folder;
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

int WorkFileOpen(const std::string& folder, const char* prefix) {
    const std::string dir = folderOf(folder);
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) return fd;
    // Only a file system without unnamed files falls back to a name; any other failure (a
    // missing or read-only folder, no room) is the answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    std::string name = dir;
    if (name.back() != '/') name += '/';
    name += prefix ? prefix : "";
    name += "XXXXXX.tmp";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
    if (fd < 0) return -1;
    ::unlink(path.data());
    (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    return fd;
}
