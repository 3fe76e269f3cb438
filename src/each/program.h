// tidyscan-each: tidyscan's check of every file named, in one process, on
// as many threads as the process may use. The program whole, below its
// main: the usage, the run the options ask for, and the line that says a
// run checked nothing.
#pragma once

// Reads the command line, runs, and returns the exit status. A stop signal
// that ended the run ends the process by the signal's own action.
int tidyscan_each_main(int argc, char **argv);
