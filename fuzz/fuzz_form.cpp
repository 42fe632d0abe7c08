// The entry form's key handling: the brand search form with any picture of
// up to 40 characters and any sequence of key codes, with and without the
// exit question and the keep-blanks option.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "kit/headless.h"
#include "kit/kit.h"
#include "screen/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t how = in.u8();
  std::string picture = "!" + std::string(39, 'X');
  if ((how & 4) != 0) {
    picture = in.bytes(1 + in.u8() % 40);
    for (char& c : picture) {
      if (c == '\0') c = 'X';
    }
  }
  const size_t key_count = in.u8();
  std::vector<int> keys;
  for (size_t i = 0; i < key_count; ++i) keys.push_back(in.i16());
  keys.insert(keys.end(), {KEY_ESC, 'y', KEY_ESC, 'y', KEY_ENTER, 'y'});

  fuzz_clear_dir();
  fuzz_start(keys);
  fld_dopt(FIELD_STRING, (how & 2) != 0 ? FIELD_OPT_KEEP_BLANKS : 0);
  Form* form = win.brand_form;
  sfm_opt(form, FORM_OPT_CONFIRM_EXIT, how & 1);
  ftxt_def(form, 1, 4, "Brandname to Search For: ", ATTR_NORMAL);
  char buffer[41];
  std::memset(buffer, ' ', sizeof buffer);
  buffer[picture.size()] = '\0';
  fld_def(form, 3, 4, "Brandname: ", picture.c_str(), FIELD_STRING, buffer);
  int result = 0;
  fuzz_run([&] { result = fm_proc(form, (how & 8) != 0 ? 1 : 0); });
  if (result != 0 && result != FORM_ACCEPTED && result != FORM_ABANDONED)
    fuzz_fail("the form ended with neither accepted nor abandoned");
  if (std::memchr(buffer, '\0', picture.size() + 1) == nullptr)
    fuzz_fail("the field's value is not zero-terminated within its picture");
  return 0;
}
