// The plan viewer: prints a query-plan file that the driver's QryPlan switch wrote, one entry
// per prepared statement (its SQL text, then each plan as a tree indented by depth, with node
// kinds in words, tables with index and row counts, predicates and key ranges). Every field
// is read within the bytes of the file; `plrdata plan FILE` prints it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Prints the plan file's bytes: 0, or 1 with error set when they are not a plan file or are
// cut short (what was read before the fault is printed).
int PlanFilePrintBytes(const std::vector<uint8_t>& bytes, std::ostream& out, std::string& error);
// Reads the file and prints it as PlanFilePrintBytes does: 0, or 1 with error set.
int PlanFilePrint(const std::string& path, std::ostream& out, std::string& error);
