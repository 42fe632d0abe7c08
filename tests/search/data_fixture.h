// Small data files for the search and monograph tests: medication table
// records, name index entries and monograph records, and a way to read the
// screens the program showed while it waited for keys.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kit/headless.h"
#include "support/fixture.h"

inline std::string numbered(const char* format, int value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// One 97-byte medication table record.
inline std::string med_record(const std::string& name1, const std::string& name2,
                              const std::string& maker = "  1") {
  return "001" + pad(name1, 40) + pad(name2, 40) + "00" + pad(maker, 3) + "000" + "      ";
}

inline std::string index_bytes(const std::vector<std::pair<std::string, int>>& entries) {
  std::string out;
  for (const auto& [name, number] : entries) {
    out += pad(name, 40);
    out += static_cast<char>(number);
  }
  return out;
}

// One 1768-byte monograph record; the lines are tagged with the brand name
// so that a test can tell which record is shown.
inline std::string mono_record(const std::string& number, const std::string& brand,
                               const std::string& generic) {
  std::string out = pad(number, 3) + pad(brand, 40) + pad(generic, 40);
  out += pad("ind 1 " + brand, 58);
  for (int k = 2; k <= 6; ++k) out += pad(numbered("ind %d ", k) + brand, 73);
  out += pad("adv 1 " + brand, 54);
  for (int k = 2; k <= 7; ++k) out += pad(numbered("adv %d ", k) + brand, 73);
  for (int k = 1; k <= 11; ++k) out += pad(numbered("dose %d ", k) + brand, 70);
  return out;
}

inline std::string text_at(const Screen& s, int row, int col, int len) {
  std::string out;
  for (int c = col; c < col + len && c < SCREEN_COLS; ++c)
    out += static_cast<char>(s.cells[row][c].ch);
  return out;
}

inline std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline bool screen_blank(const Screen& s) {
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    for (int c = 0; c < SCREEN_COLS; ++c) {
      if (s.cells[r][c].ch != ' ' || s.cells[r][c].attr != 0x07) return false;
    }
  }
  return true;
}

inline bool same_screen(const Screen& a, const Screen& b) {
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    for (int c = 0; c < SCREEN_COLS; ++c) {
      if (a.cells[r][c].ch != b.cells[r][c].ch || a.cells[r][c].attr != b.cells[r][c].attr) {
        return false;
      }
    }
  }
  return true;
}

// The text of the error box on a screen ("" when it shows none).
inline std::string error_box(const Screen& s) {
  if (s.cells[20][24].ch != 0xC9) return "";
  return trimmed(text_at(s, 21, 26, 26));
}
