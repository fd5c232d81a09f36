// The table reference: every table of the built-in dictionary that SQL reaches, with its
// columns (SQL type and length as SQLColumns reports them, whether an INSERT needs or may give
// a value, whether an UPDATE may change it), its keys and the product file that holds its
// rows, printed as Markdown. `plrdata tables` prints it; docs/tables.md is its output.
#pragma once

#include <ostream>
#include <string>

// Loads the built-in dictionary and prints the reference: 0, or the dictionary's load result
// with error set.
int TableReferencePrint(std::ostream& out, std::string& error);
