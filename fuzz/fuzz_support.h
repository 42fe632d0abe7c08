// What every fuzz target shares: taking numbers, keys and files out of the
// fuzz input, a scratch data directory per process, and running a display
// headless until its keys end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads the fuzz input front to back; past its end every number is 0.
struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  uint8_t u8();
  int16_t i16();
  int32_t i32();
  std::string bytes(size_t n);
  std::string rest();
  // The rest cut into pieces at each "\n%%\n" separator.
  std::vector<std::string> pieces();
};

constexpr const char FUZZ_SEPARATOR[] = "\n%%\n";

// A key the program acts on, or now and then any character code: what a
// fuzz byte stands for when a display wants keys.
int fuzz_key(uint8_t b);
// Keys for a display: n fuzz bytes, then enough Esc and blanks to leave any
// screen, so that the display returns.
std::vector<int> fuzz_keys(FuzzInput& in, size_t n);

// The scratch directory of this process (made on first use, removed at
// exit), emptied of every data file before each input.
const std::string& fuzz_dir();
void fuzz_clear_dir();
void fuzz_write(const std::string& name, const std::string& bytes);

// Starts the kit headless with the program's windows and state fresh, the
// data directory set to the scratch directory, and the keys scripted.
void fuzz_start(const std::vector<int>& keys);
// Runs a display; a display that asks for more keys than the script holds
// is stopped there.
void fuzz_run(const std::function<void()>& display);

// The names of every data file of the program, in a fixed order.
const char* const* fuzz_data_files(int* count);

// Ends the process with a message: a broken promise of the code under test.
[[noreturn]] void fuzz_fail(const char* what);
