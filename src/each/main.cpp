/*
 * Passes the command line on and returns the result as exit status.
 */
#include "program.h"

int main(int argc, char **argv) { return tidyscan_each_main(argc, argv); }
