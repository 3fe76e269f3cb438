// In the fuzzing builds a failed check throws this instead of ending the
// process, so that one input's verdict does not end the fuzzer.
#pragma once

struct ProcessEnded {
  int status;
};

[[noreturn]] void fuzz_end_process(int status);
