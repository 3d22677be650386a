#pragma once
// A component whose state is no longer finite would fill every later row with
// nan: the run stops at the first record whose rows hold such a value.
#include <array>
#include <string>

#include "io/Forcing.h"
#include "io/Table.h"

// The sentence for table's non-finite value at record: the component (its
// table's name), the record, the column and the file.
std::string nonFiniteStateMessage(const OutputTable &table, const ForcingRecord &record);

// After every row of record is written: true when all are finite. Otherwise
// message names the first table with a value that is not finite (the first
// of tables, the site's, whose columns sum the components', is looked at
// last: a component's own table says more), and the
// record's rows are taken back from every table, so the tables end on the
// record before it (whose rows a restart can use).
template <std::size_t N>
bool recordIsFinite(const std::array<OutputTable *, N> &tables, const ForcingRecord &record,
                    std::string &message)
{
    for (std::size_t i = 1; i <= N; ++i) {
        const OutputTable &table = *tables[i % N];
        if (table.nonFiniteColumn() == static_cast<std::size_t>(-1))
            continue;
        message = nonFiniteStateMessage(table, record);
        for (OutputTable *each : tables)
            each->dropRow(record);
        return false;
    }
    return true;
}
