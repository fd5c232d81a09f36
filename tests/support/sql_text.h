// Texts that tests build statements from.
#pragma once

#include <string>

// The item n times over, separated by ", ": a select list or an IN list of that many entries.
inline std::string repeatedList(const std::string& item, int n) {
    std::string s = item;
    for (int i = 1; i < n; ++i) s += ", " + item;
    return s;
}
