// The product's record files as the record manager creates them: record length, variable-length
// flag, owner-name setting and every key with its typed segments. Derived from the dictionary's
// file and key records and completed from the keys that the CRM layer's code reads. The
// dictionary's reserved file "_RESERVE2" is never opened and is not in the table.
#pragma once

#include "platform/btrieve/btrieve.h"

#include <string_view>
#include <vector>

// Owner names of the user file. The first is tried first and gives normal mode, the second
// gives group mode; both are product settings with these defaults. A new data directory gets
// the first.
inline constexpr const char* kUserFileOwnerSetting = "UserFileOwner";
inline constexpr const char* kUserFileOwnerDefault = "KLOVUD";
inline constexpr const char* kUserFileGroupOwnerSetting = "UserFileGroupOwner";
inline constexpr const char* kUserFileGroupOwnerDefault = "QUENFARB";

// Every product file, in the dictionary's file order.
const std::vector<BtrFileSpec>& CrmFileSpecs();

// The file of that name (compared in any case), or nullptr.
const BtrFileSpec* CrmFileSpecFind(std::string_view fileName);
