// The driver's two dialogs, the login dialog ("Logon": user id and password) and the table
// password dialog ("Password"), and the logon error box, behind one prompter interface. The
// default prompter asks on the controlling terminal (/dev/tty, the password without echo)
// when the application passed a window handle and a terminal is there; otherwise it answers
// that no dialog can be shown. Tests install a prompter of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// End values of a dialog.
constexpr int16_t kPromptOk = 0;
constexpr int16_t kPromptCancel = 100;
constexpr int16_t kPromptUnavailable = -1;  // no dialog can be shown

// Longest texts the fields take.
constexpr uint32_t kPromptUserIdMax = 128;
constexpr uint32_t kPromptPasswordMax = 14;

// Which field of the login dialog has the focus when it opens.
enum class LoginFocus : uint8_t {
    kUserId,            // the user id is required and empty
    kPassword,          // the password is required and empty
    kPasswordSelected,  // both are filled: the password with its whole text selected
};

// The login dialog's fields: shown with the texts given, read back on OK. A field that is not
// enabled is shown empty and never read back.
struct LoginFields {
    bool userIdEnabled = false;
    bool passwordEnabled = false;
    LoginFocus focus = LoginFocus::kPasswordSelected;
    char userId[kPromptUserIdMax + 1] = {};
    char password[kPromptPasswordMax + 1] = {};
};

class LoginPrompter {
public:
    virtual ~LoginPrompter() = default;
    // The login dialog over the parent window: kPromptOk with the fields read back,
    // kPromptCancel, or kPromptUnavailable.
    virtual int16_t login(void* parent, LoginFields& fields) = 0;
    // The table password dialog: label is the text after "Enter password for" (message 11208
    // and the table name); the password entered (at most 14 characters) goes to password.
    virtual int16_t tablePassword(void* parent, const char* label, char* password, size_t size) = 0;
    // A message box with the caption and the text and an OK button.
    virtual void errorBox(const char* caption, const char* text) = 0;
};

// The prompter in use: the terminal prompter unless another one is installed.
LoginPrompter* rcLoginPrompter();
// Installs a prompter (null puts the terminal prompter back); returns the one in place. The
// caller keeps ownership and keeps it alive while installed.
LoginPrompter* rcLoginSetPrompter(LoginPrompter* prompter);
// A terminal prompter on the named terminal device (the default one uses "/dev/tty").
std::unique_ptr<LoginPrompter> rcTerminalPrompterCreate(const char* devicePath);
