#include "driver/RecordCheck.h"

#include "io/TextFile.h"

std::string nonFiniteStateMessage(const OutputTable &table, const ForcingRecord &record)
{
    // The table is named after its component: "tree.foliage.csv" is the tree's foliage.
    std::string component = table.path();
    const std::size_t slash = component.find_last_of("/\\");
    if (slash != std::string::npos)
        component.erase(0, slash + 1);
    if (component.size() > 4 && component.compare(component.size() - 4, 4, ".csv") == 0)
        component.erase(component.size() - 4);
    const std::string stamp = "day " + std::to_string(record.day) + " " + std::to_string(record.hour) + ":" +
                              (record.minute < 10 ? "0" : "") + std::to_string(record.minute);
    return "Stopped at " + stamp + ": the state of " + escapeControlBytes(component) + " is not finite (" +
           table.nonFiniteValue() + " in its column \"" + table.columnHeading(table.nonFiniteColumn()) +
           "\" of " + escapeControlBytes(table.path()) + "); the tables end on the record before it.";
}
