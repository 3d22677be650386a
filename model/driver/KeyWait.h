#pragma once
// The wait for one key at the end of a run.

// Waits for one key on the descriptor fd (standard input in the program). On
// a terminal the key counts without Enter and is not echoed; the interrupt and
// suspend keys count as keys too, so that the terminal's settings are always
// put back. Otherwise one byte (or the end of the input) ends the wait.
void waitForKey(int fd);
