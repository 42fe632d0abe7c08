// The category scan and the manufacturer scan over any category index or
// manufacturer index and medication table, paged and scrolled by scripted
// keys (Enter opens the monograph, from the input as well).
#include <string>

#include "category/category.h"
#include "fuzz_support.h"
#include "maker/maker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t how = in.u8();
  const int16_t raw = in.i16();
  const bool category = (how & 1) != 0;
  // Mostly the numbers the menus and the manufacturer list pass.
  const auto number =
      static_cast<int16_t>((how & 0x80) != 0 ? raw : (category ? 1 + (raw & 31) % 20 : raw & 15));
  const std::vector<int> keys = fuzz_keys(in, 24);
  const std::vector<std::string> files = in.pieces();
  fuzz_clear_dir();
  const std::string index_name =
      !category ? "mindx.dat"
                : "cindx" + std::to_string(number >= 1 && number <= 20 ? number : 1) + ".dat";
  const std::string names[] = {index_name, "kor&&.dat", "kor.dat"};
  for (size_t i = 0; i < files.size() && i < 3; ++i) fuzz_write(names[i], files[i]);
  fuzz_start(keys);
  fuzz_run([&] {
    if (category) {
      show_category_scan(number);
    } else {
      show_manufacturer_scan(number);
    }
  });
  return 0;
}
