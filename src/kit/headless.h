// A headless display and keyboard for tests: the kit runs on its virtual
// screen, keys come from a script, and the screen can be dumped as text.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "kit/kit.h"

// Thrown by the headless keyboard when the program asks for a key and the
// script has none left; tests catch it to stop a run that did not end.
struct HeadlessKeysExhausted {};

// Installs the headless backend (video mode 3 colour, 7 monochrome), resets
// the kit and calls init_wfd().
void headless_start(int video_mode = 3);
// Appends keys to the script. Keys given with headless_type_ahead() count as
// "already waiting" for ki_poll()/ki_flush(); keys from headless_keys() arrive
// one at a time, only when the program waits.
void headless_keys(std::initializer_list<int> keys);
void headless_keys(const std::vector<int>& keys);
void headless_text(const char* text);  // each character as a key
void headless_type_ahead(std::initializer_list<int> keys);
int headless_keys_left();

int headless_beeps();     // bells sounded since start
int headless_presents();  // times the screen was shown
int headless_restores();  // times the display was given back
// The screen as it was last shown when the program waited for a key number
// n (0-based), for tests that look at intermediate screens.
const Screen& headless_screen_at_wait(int n);
int headless_waits();

// Readable dumps of the current virtual screen.
std::string screen_row_text(int row);                // 80 characters
std::string screen_text(int row, int col, int len);  // characters only
uint8_t screen_attr(int row, int col);
uint8_t screen_char(int row, int col);
// All rows, characters only, one line per row (trailing blanks kept).
std::string screen_dump();
// Attribute map: one line per row, two hex digits per cell.
std::string screen_attr_dump();
