#pragma once
// The tables a restarted run read stay beside the new ones (io/Table.h,
// kPreviousTableSuffix) until every new table holds a record. A run killed
// before then leaves both; the next start settles them here.
#include <array>
#include <string>
#include <vector>

class OutputTable;

// Settles the kept tables of folder (ending in a separator) left by a killed
// run: when the new tables beside them all hold rows ending on one record,
// the run got that far and the kept ones go; otherwise the kept ones are put
// back in place of the new ones, so the restart starts from where the killed
// run did. Says on standard output what it did; false (with message) when a
// kept table cannot be put back.
bool settlePreviousTables(const std::string &folder, std::string &message);

// Once the site table holds a record after a flush that wrote every table,
// the new tables are the state to restart from: the kept ones go.
template <std::size_t N>
void dropPreviousTables(const OutputTable &site_table, const std::array<OutputTable *, N> &tables);

// The `_physics` number of the formula set that wrote the table at path,
// told by its header lines: each set's table has its own columns
// (headers_per_set, in `_physics` order, each line with or without its line
// end). `preferred` when it is one of the sets whose header lines the table
// has, otherwise the first; -1 when no set's are the table's (or there is no
// table).
int formulaSetOfTable(const std::string &path, const std::vector<std::vector<std::string>> &headers_per_set,
                      int preferred);
