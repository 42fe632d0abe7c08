// The searches that page through the name indexes themselves: the generic
// and partial-word searches with a typed key, and the list of all
// medications, over any indexes and medication table, paged by scripted
// keys (Enter opens the monograph, from the input as well).
#include <string>

#include "fuzz_support.h"
#include "kit/kit.h"
#include "search/search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t how = in.u8();
  // What is typed into the form: up to 8 characters, then Enter.
  std::vector<int> keys;
  const size_t typed = in.u8() % 9;
  for (size_t i = 0; i < typed; ++i) keys.push_back(in.u8());
  keys.push_back(KEY_ENTER);
  const std::vector<int> list_keys = fuzz_keys(in, 40);
  keys.insert(keys.end(), list_keys.begin(), list_keys.end());
  const std::vector<std::string> files = in.pieces();
  static const char* const NAMES[] = {"indx1.dat", "indx2.dat", "kor&&.dat", "kor.dat"};
  fuzz_clear_dir();
  for (size_t i = 0; i < files.size() && i < 4; ++i) fuzz_write(NAMES[i], files[i]);
  fuzz_start(how % 3 == 0 ? list_keys : keys);
  fuzz_run([&] {
    switch (how % 3) {
      case 0:
        list_all();
        break;
      case 1:
        name_search(1);
        break;
      default:
        name_search(2);
        break;
    }
  });
  return 0;
}
