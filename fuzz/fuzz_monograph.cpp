// The monograph reader and screen over any "kor.dat" and offset, with the
// dosage window, visual identification and manufacturer record keys among
// the scripted ones (their files come from the input too).
#include "fuzz_support.h"
#include "monograph/monograph.h"
#include "reader/layouts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t how = in.u8();
  const int32_t raw = in.i32();
  // Mostly the start of one of the first records, as the callers pass.
  const int32_t offset = how % 4 == 0 ? raw : static_cast<int32_t>(raw & 7) * MONOGRAPH_RECORD;
  const std::vector<int> keys = fuzz_keys(in, 16);
  const std::vector<std::string> files = in.pieces();
  static const char* const NAMES[] = {"kor.dat", "kor@@.dat", "kor##.dat", "kor&&.dat"};
  fuzz_clear_dir();
  for (size_t i = 0; i < files.size() && i < 4; ++i) fuzz_write(NAMES[i], files[i]);
  fuzz_start(keys);
  fuzz_run([&] { show_monograph(offset); });
  return 0;
}
