// canopia: forest carbon, energy and water exchange model (console program).
#include <unistd.h>

#include "driver/Entry.h"
#include "driver/KeyWait.h"

int main(int argc, char **argv)
{
    return runCanopia(argc, argv, [] { waitForKey(STDIN_FILENO); });
}
