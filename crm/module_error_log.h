// The module error log: when the product setting ShowModuleErr asks for it, every failing entry
// point of the storage interface rewrites one file with one line naming its module number and
// its result, so the file holds the last failure only. The file is the product setting
// [StartUp] ModuleErrorLog, by default ${XDG_STATE_HOME:-~/.local/state}/pelorinth/ModErr.log;
// it is created with mode 0600 and never opened through a symbolic link.
#pragma once

#include <string>

// [StartUp] key naming the log file.
inline constexpr const char* kSettingModuleErrorLog = "ModuleErrorLog";

// The log file's path: the setting, else the default; empty when no home is known.
std::string ModuleErrorLogPath();
// Rewrites the log with "Module %d; Plr Error = %d" (no line end). Failures are ignored.
void ModuleErrorLogWrite(int module, int result);
// The entry pattern's last step: writes the log when the result is not 0 and the module-log
// switch is on; returns the result.
int ModuleResult(int module, int result);
