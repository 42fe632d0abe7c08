// The medication table reader over any "kor&&.dat" and any record number
// and mode.
#include <cstring>

#include "fuzz_support.h"
#include "medtable/medtable.h"

namespace {

void check_names() {
  if (std::memchr(medtable_state.name1, '\0', sizeof medtable_state.name1) == nullptr ||
      std::memchr(medtable_state.name2, '\0', sizeof medtable_state.name2) == nullptr)
    fuzz_fail("a name buffer is not zero-terminated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const int32_t number = in.i32();
  const int16_t mode = in.i16();
  fuzz_clear_dir();
  fuzz_write("kor&&.dat", in.rest());
  // Mode 2 shows the error box, which waits for a key.
  fuzz_start(std::vector<int>(8, ' '));
  fuzz_run([&] {
    read_medication(number, mode);
    check_names();
    // The first records and the modes in use, whatever the number was.
    for (int32_t n = 0; n <= 4; ++n) {
      for (int16_t m : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{4}}) {
        read_medication(n, m);
        check_names();
      }
    }
  });
  return 0;
}
