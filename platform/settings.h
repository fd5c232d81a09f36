// The product's own settings: an INI file "PELWIN.INI" with the product's sections and keys,
// looked for in three places, highest first: the file named by $PELORINTH_INI, the current
// user's ${XDG_CONFIG_HOME:-~/.config}/pelorinth/PELWIN.INI (in place of the settings key of
// the current user), and the local machine's /etc/pelorinth/PELWIN.INI. Files are read at each
// call; nothing is cached, so a changed file takes effect at the next read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The section that holds the product settings of the driver.
inline constexpr const char* kSettingsSectionStartUp = "StartUp";
// [StartUp] ShowModuleErr: "YES" (any case) writes the module error log.
inline constexpr const char* kSettingShowModuleErr = "ShowModuleErr";

// The local machine's settings file.
inline constexpr const char* kSettingsMachineFile = "/etc/pelorinth/PELWIN.INI";
// Name of the environment variable that names a settings file above the others.
inline constexpr const char* kSettingsFileVariable = "PELORINTH_INI";

// The settings files in search order for the current environment: $PELORINTH_INI when set and
// not empty, the current user's file when a configuration folder is known (XDG_CONFIG_HOME
// when it is an absolute path, else $HOME/.config), then the machine's file. Files that do not
// exist are listed too.
std::vector<std::string> PlrSettingsFiles();

// Reads key in section (both compared without case): the value of the first file, in search
// order, whose section holds the key; a key missing there is looked for in the next file. The
// value is copied into out, cut to outSize - 1 bytes and terminated; its length is returned
// (0 for an empty value). When no file holds the key, the default (or "") is copied the same
// way and 0 is returned.
// Within a file the first section of that name holding the key counts, and in it the first line
// of the key. Values are trimmed of blanks; one pair of enclosing double quotes is removed.
uint32_t PlrSettingRead(const char* section, const char* key, const char* defaultValue, char* out,
                        uint32_t outSize);

// Tests: replaces the local machine's file by another path; null restores the real one.
void PlrSettingsSetMachineFile(const char* path);
