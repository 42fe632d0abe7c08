// Headless display and keyboard for tests: keys come from a script, the
// screen is kept as shown at every wait, and bells are counted.
#include "kit/headless.h"

#include <cstdio>
#include <deque>

namespace {

struct ScriptKey {
  int key;
  bool waiting;  // typed ahead: already in the keyboard buffer
};

std::deque<ScriptKey> g_script;
std::vector<Screen> g_wait_screens;
Screen g_last_presented;
int g_beeps = 0;
int g_presents = 0;
int g_restores = 0;

void headless_present(const Screen& screen) {
  g_last_presented = screen;
  ++g_presents;
}

int headless_wait_key() {
  g_wait_screens.push_back(g_presents > 0 ? g_last_presented : kit_screen);
  if (g_script.empty()) throw HeadlessKeysExhausted{};
  int key = g_script.front().key;
  g_script.pop_front();
  return key;
}

int headless_poll_key() {
  if (g_script.empty() || !g_script.front().waiting) return KEY_NONE;
  int key = g_script.front().key;
  g_script.pop_front();
  return key;
}

void headless_beep() { ++g_beeps; }
void headless_restore() { ++g_restores; }

KitBackend g_backend_def = {headless_present, headless_wait_key, headless_poll_key,
                            headless_beep,    headless_restore,  3};

}  // namespace

void headless_start(int video_mode) {
  g_script.clear();
  g_wait_screens.clear();
  g_beeps = 0;
  g_presents = 0;
  g_restores = 0;
  g_backend_def.video_mode = video_mode;
  kit_set_backend(&g_backend_def);
  kit_reset();
  init_wfd();
  g_last_presented = kit_screen;
}

void headless_keys(std::initializer_list<int> keys) {
  for (int k : keys) g_script.push_back(ScriptKey{k, false});
}

void headless_keys(const std::vector<int>& keys) {
  for (int k : keys) g_script.push_back(ScriptKey{k, false});
}

void headless_text(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    g_script.push_back(ScriptKey{static_cast<unsigned char>(*p), false});
  }
}

void headless_type_ahead(std::initializer_list<int> keys) {
  for (int k : keys) g_script.push_back(ScriptKey{k, true});
}

int headless_keys_left() { return static_cast<int>(g_script.size()); }

int headless_beeps() { return g_beeps; }
int headless_presents() { return g_presents; }
int headless_restores() { return g_restores; }

const Screen& headless_screen_at_wait(int n) {
  static Screen none;
  if (n < 0 || n >= static_cast<int>(g_wait_screens.size())) return none;
  return g_wait_screens[static_cast<size_t>(n)];
}

int headless_waits() { return static_cast<int>(g_wait_screens.size()); }

std::string screen_row_text(int row) {
  std::string out;
  if (row < 0 || row >= SCREEN_ROWS) return std::string(SCREEN_COLS, ' ');
  for (int c = 0; c < SCREEN_COLS; ++c) out += static_cast<char>(kit_screen.cells[row][c].ch);
  return out;
}

std::string screen_text(int row, int col, int len) {
  std::string out;
  for (int c = col; c < col + len; ++c) {
    if (row >= 0 && row < SCREEN_ROWS && c >= 0 && c < SCREEN_COLS) {
      out += static_cast<char>(kit_screen.cells[row][c].ch);
    }
  }
  return out;
}

uint8_t screen_attr(int row, int col) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return 0;
  return kit_screen.cells[row][col].attr;
}

uint8_t screen_char(int row, int col) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return 0;
  return kit_screen.cells[row][col].ch;
}

std::string screen_dump() {
  std::string out;
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    out += screen_row_text(r);
    out += '\n';
  }
  return out;
}

std::string screen_attr_dump() {
  std::string out;
  char hex[3];
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    for (int c = 0; c < SCREEN_COLS; ++c) {
      std::snprintf(hex, sizeof hex, "%02X", kit_screen.cells[r][c].attr);
      out += hex;
    }
    out += '\n';
  }
  return out;
}
