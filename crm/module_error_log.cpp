// The module error log.
#include "crm/module_error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "crm/process_state.h"
#include "platform/settings.h"

namespace {

constexpr size_t kPathMax = 4096;

// Creates each missing folder of the path's parent, private to the user.
void makeParents(const std::string& path) {
    // The search starts at 1 to pass over the leading slash. For "/a/b/ModErr.log" it makes "/a"
    // and then "/a/b", and never a folder with the file's own name.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

}  // namespace

std::string ModuleErrorLogPath() {
    char value[kPathMax] = {};
    if (PlrSettingRead(kSettingsSectionStartUp, kSettingModuleErrorLog, "", value, sizeof value) >
        0)
        return value;
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // A relative value is ignored, here and for HOME, so the log never depends on the current
    // directory.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.local/state";
    }
    return base + "/pelorinth/ModErr.log";
}

void ModuleErrorLogWrite(int module, int result) {
    std::string path = ModuleErrorLogPath();
    if (path.empty()) return;
    makeParents(path);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    // Only a regular file is written, and it stays private to the user.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    // The mode given to open applies only to a file it creates. An existing log with mode 0644 is
    // narrowed here, before the line is written.
    if ((st.st_mode & 0777) != 0600) (void)fchmod(fd, 0600);
    char line[64];
    // Two 32-bit numbers of 11 characters and the fixed text make at most 43 characters, so the
    // line is not cut.
    int n = std::snprintf(line, sizeof line, "Module %d; Plr Error = %d", module, result);
    if (n > 0) (void)!write(fd, line, static_cast<size_t>(n));
    close(fd);
}

int ModuleResult(int module, int result) {
    // A result of 0 writes nothing, so an earlier failure stays in the log after later successes.
    if (result != 0 && ModuleLogSwitchOn()) ModuleErrorLogWrite(module, result);
    return result;
}
