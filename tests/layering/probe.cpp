// Compiled as a file of one layer, including one header: the build of a
// probe that reaches for a header of a layer above, or for the scan's
// internals, must fail for want of that header.
#include PROBE_HEADER

int layering_probe() { return 0; }
