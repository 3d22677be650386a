// The restart reader: the last data line of any bytes, its fields read as
// the components read them, and a table opened for restart on that file.
#include <cstdlib>
#include <string>

#include "InputFile.h"
#include "io/NumberFormat.h"
#include "io/Table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzzInputPath("table_fuzz");
    if (!writeInputFile(path, data, size))
        return 0;
    const std::vector<std::string> fields = readLastDataLine(path);
    for (const std::string &field : fields) {
        if (field.empty())
            std::abort();  // fields are split at white space, never empty
        (void)leadingReal(field);
        (void)leadingInteger(field);
    }

    double restored[4] = {0, 0, 0, 0};
    OutputTable table;
    table.timeHeaders();
    for (double &value : restored)
        table.average("# Value\n", value);
    TableOpening how;
    how.restart = 1;
    how.restart_message = "Table: failed to restart.";
    how.restore = [&](const std::vector<std::string> &f) {
        if (f.size() < 7)
            return false;
        for (int i = 0; i < 4; ++i)
            restored[i] = leadingReal(f[3 + i]);
        return true;
    };
    std::string message;
    if (!table.open(path, how, message) && message.empty())
        std::abort();
    ForcingRecord record;
    record.substeps = 1;
    if (table.isOpen())
        table.writeRow(record);
    return 0;
}
