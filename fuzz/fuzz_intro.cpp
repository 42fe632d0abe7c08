// The intro painter over any "intro.dat".
#include "fuzz_support.h"
#include "shell/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  fuzz_clear_dir();
  fuzz_write("intro.dat", in.rest());
  fuzz_start({' ', ' '});
  fuzz_run(show_intro);
  return 0;
}
