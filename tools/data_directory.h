// The data-directory tool's steps: create a data directory holding every product file with its
// keys and owner names, print record counts and key definitions, and dump records. The plrdata
// program and the tests call these; failures come back as 1 with a message for the user.
#pragma once

#include "platform/btrieve/btrieve.h"

#include <iosfwd>
#include <string>
#include <vector>

// Makes the directory (its parent must exist) or takes an existing empty one, and creates the
// given files in it; the product's files when none are given, and then the user file's records
// from the built-in sample users (tools/sample_users.txt). The user file takes the owner name
// that the product settings give for the sample's mode. On failure whatever was made is
// removed again and the directory is left as it was found. Returns 0 or 1.
int DataDirCreate(const std::string& directory, std::string& error);
int DataDirCreate(const std::string& directory, const std::vector<BtrFileSpec>& files,
                  std::string& error);
// The product's files with the users of a sample text, or of a sample file, in the form of
// tools/sample_users.txt. A faulty sample makes nothing. Returns 0 or 1.
int DataDirCreateWithUsers(const std::string& directory, const std::string& usersText,
                           std::string& error);
int DataDirCreateFromFile(const std::string& directory, const std::string& usersPath,
                          std::string& error);

// Prints, for every product file or for the one named, its record count (read through the
// record manager) and its key definitions (from the file table). Returns 0, or 1 when the
// directory or a file could not be read; the other files are still printed.
int DataDirStat(const std::string& directory, const std::string& fileName, std::ostream& out,
                std::string& error);

// Prints every record of the file in physical order as hex and printable text; the password
// field of the user file's user records shows as '*'. Returns 0 or 1.
int DataDirDump(const std::string& directory, const std::string& fileName, std::ostream& out,
                std::string& error);

// True when the directory holds a data file that the record manager refuses as not of its format
// (one made by another version, or no data file of this driver at all): such a directory is not
// read or changed, and a new one is made with create.
bool DataDirOfAnotherFormat(const std::string& directory);
