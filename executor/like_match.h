// LIKE matching: "%" any run of characters, "_" one character, backslash escapes the next.
#pragma once

// Nonzero when value matches pattern; case counts.
int rcLikeMatch(const char* value, const char* pattern);
