// Sample rows of a new data directory: a few companies written through the CRM layer as one of
// the directory's users would write them (validation, defaults, identifiers and the change
// journal included), so that a new user has something to look at.
#pragma once

#include <iosfwd>
#include <string>

// Logs the user in to the directory and inserts the sample companies. The CRM layer finds a
// data directory through a data source: the tool names one in a private odbc.ini of its own
// (ODBCINI and ODBCSYSINI point at it while the session lasts). The password is wiped before
// it returns. 0, or 1 with a message for the user (never the password).
int SampleRowsLoad(const std::string& directory, const std::string& userId, std::string& password,
                   std::ostream& out, std::string& error);
