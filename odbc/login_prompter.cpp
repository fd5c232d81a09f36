// The terminal prompter behind the login and table password dialogs, and the hook through
// which another prompter is installed. It asks on a terminal device opened for each dialog and
// closed after it; the password is read with echo off and restored however the read ends. An
// end of input (Ctrl-D) cancels the dialog.
#include "odbc/login_prompter.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/codepage.h"

namespace {

// An open terminal device, closed with its owner.
class Terminal {
public:
    explicit Terminal(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool ok() const { return fd_ >= 0 && ::isatty(fd_); }

    void write(const char* text) {
        size_t left = std::strlen(text);
        while (left > 0) {
            ssize_t n = ::write(fd_, text, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            text += n;
            left -= static_cast<size_t>(n);
        }
    }

    // Reads one line into out (at most max characters; the rest of the line is dropped).
    // False at the end of input before a line ended: the user cancelled.
    bool readLine(char* out, size_t max, bool echo) {
        termios saved{};
        bool restore = false;
        if (!echo && ::tcgetattr(fd_, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            restore = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
        size_t length = 0;
        bool ended = false;
        for (;;) {
            char c = 0;
            ssize_t n = ::read(fd_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (c == '\n' || c == '\r') {
                ended = true;
                break;
            }
            if (length < max) out[length++] = c;
        }
        out[length] = '\0';
        if (restore) ::tcsetattr(fd_, TCSAFLUSH, &saved);
        if (!ended) explicit_bzero(out, max + 1);
        return ended;
    }

private:
    int fd_;
};

// Asks for one field; an empty answer keeps the current text. False when cancelled.
bool askField(Terminal& tty, const char* label, char* field, size_t max, bool echo) {
    char answer[kPromptUserIdMax + 1];
    std::string prompt = label;
    if (field[0]) prompt += echo ? std::string(" [") + field + "]" : " [unchanged]";
    prompt += ": ";
    tty.write(prompt.c_str());
    bool ok = tty.readLine(answer, max, echo);
    if (ok && answer[0]) std::memcpy(field, answer, std::strlen(answer) + 1);
    explicit_bzero(answer, sizeof answer);
    return ok;
}

class TerminalPrompter final : public LoginPrompter {
public:
    explicit TerminalPrompter(std::string device) : device_(std::move(device)) {}

    int16_t login(void* parent, LoginFields& fields) override {
        if (!parent) return kPromptUnavailable;
        Terminal tty(device_);
        if (!tty.ok()) return kPromptUnavailable;
        tty.write("Logon\n");
        if (fields.userIdEnabled) {
            if (!askField(tty, "Name", fields.userId, kPromptUserIdMax, true)) return kPromptCancel;
            rcCpUpperString(fields.userId);
        }
        if (fields.passwordEnabled &&
            !askField(tty, "Password", fields.password, kPromptPasswordMax, false))
            return kPromptCancel;
        return kPromptOk;
    }

    int16_t tablePassword(void* parent, const char* label, char* password, size_t size) override {
        if (!parent || !password || size == 0) return kPromptUnavailable;
        Terminal tty(device_);
        if (!tty.ok()) return kPromptUnavailable;
        tty.write("Password\nEnter password for ");
        tty.write(label ? label : "");
        tty.write("\n");
        char entered[kPromptPasswordMax + 1] = {};
        tty.write("Password: ");
        bool ok = tty.readLine(entered, kPromptPasswordMax, false);
        if (ok) {
            size_t n = std::strlen(entered);
            if (n >= size) n = size - 1;
            std::memcpy(password, entered, n);
            password[n] = '\0';
        }
        explicit_bzero(entered, sizeof entered);
        return ok ? kPromptOk : kPromptCancel;
    }

    void errorBox(const char* caption, const char* text) override {
        Terminal tty(device_);
        if (!tty.ok()) return;
        tty.write(caption ? caption : "");
        tty.write(": ");
        tty.write(text ? text : "");
        tty.write("\n");
    }

private:
    std::string device_;
};

std::atomic<LoginPrompter*> gInstalled{nullptr};

LoginPrompter* terminalPrompter() {
    static TerminalPrompter prompter("/dev/tty");
    return &prompter;
}

}  // namespace

LoginPrompter* rcLoginPrompter() {
    LoginPrompter* p = gInstalled.load();
    return p ? p : terminalPrompter();
}

LoginPrompter* rcLoginSetPrompter(LoginPrompter* prompter) {
    LoginPrompter* previous = gInstalled.exchange(prompter);
    return previous ? previous : terminalPrompter();
}

std::unique_ptr<LoginPrompter> rcTerminalPrompterCreate(const char* devicePath) {
    return std::make_unique<TerminalPrompter>(devicePath ? devicePath : "");
}
