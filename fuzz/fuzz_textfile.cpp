// The text-file loader and its scrolling viewer: any text, the notice and
// help limits or any others, the notice and help windows or any other, and
// scripted keys, some of them typed ahead. What a load leaves must keep to
// its limits.
#include <string>

#include "fuzz_support.h"
#include "kit/headless.h"
#include "kit/kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t how = in.u8();
  int max_lines = 24;
  int width = 80;
  if (how % 3 == 1) {
    max_lines = 200;
    width = 40;
  } else if (how % 3 == 2) {
    max_lines = in.u8();
    width = in.u8() % 128;
  }
  Window w{};
  if ((how & 0x80) != 0) {
    defs_wn(&w, in.u8() % 26, in.u8() % 81, in.u8() % 27, in.u8() % 82, BORDER_SINGLE);
  } else if (width == 40) {
    defs_wn(&w, 3, 20, 20, 40, BORDER_SINGLE);
  } else {
    defs_wn(&w, 0, 1, 24, 79, BORDER_SINGLE);
  }
  w.save_background = (how & 0x40) != 0;
  const size_t key_count = in.u8() % 48;
  std::vector<std::pair<int, bool>> keys;
  for (size_t i = 0; i < key_count; ++i) {
    const uint8_t b = in.u8();
    keys.emplace_back(fuzz_key(b & 0x7F), (b & 0x80) != 0);
  }
  fuzz_clear_dir();
  fuzz_write("text.txt", in.rest());

  fuzz_start({});
  for (const auto& [key, ahead] : keys) {
    if (ahead) {
      headless_type_ahead({key});
    } else {
      headless_keys({key});
    }
  }
  headless_keys({KEY_ESC, KEY_ESC});

  TextFile* tf = mf_def(max_lines, width, &w);
  if (tf == nullptr) return 0;
  // A width below 1 is taken as 1.
  const int kept_width = width < 1 ? 1 : width;
  const std::string path = fuzz_dir() + "/text.txt";
  mf_rd(tf, path.c_str());
  const int count = mf_count(tf);
  if (count < 0 || count > max_lines) fuzz_fail("more lines loaded than the limit");
  int longest = 0;
  for (int n = 0; n < count; ++n) {
    const char* text = nullptr;
    const int len = mf_line(tf, n, &text);
    if (len < 0 || len > kept_width || (len > 0 && text == nullptr))
      fuzz_fail("a line beyond its width");
    if (len > longest) longest = len;
  }
  if (mf_longest(tf) != longest) fuzz_fail("the longest line is not the longest");
  fuzz_run([&] {
    v_mf(tf);
    vs_mf(tf, KEY_ESC);
  });
  mf_clr(tf);
  return 0;
}
