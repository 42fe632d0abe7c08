// The terminal layer's translation tables, checked without a terminal.
#include "term/term_map.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// The code page 437 upper half as the C library's converter has it.
uint32_t iconv_cp437(uint8_t ch) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(ch)};
  unsigned char out[4] = {};
  char* in_ptr = in;
  char* out_ptr = reinterpret_cast<char*>(out);
  size_t in_left = 1;
  size_t out_left = 4;
  const size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return 0;
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
}

// Decodes a UTF-8 string into code points.
std::u32string decode(const char* utf8) {
  std::u32string out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s != 0) {
    uint32_t cp = *s;
    int extra = 0;
    if (cp >= 0xF0) {
      cp &= 0x07;
      extra = 3;
    } else if (cp >= 0xE0) {
      cp &= 0x0F;
      extra = 2;
    } else if (cp >= 0xC0) {
      cp &= 0x1F;
      extra = 1;
    }
    ++s;
    for (int i = 0; i < extra; ++i) cp = (cp << 6) | (*s++ & 0x3F);
    out.push_back(cp);
  }
  return out;
}

TEST(Glyphs, UpperHalfMatchesTheCodePage) {
  for (int ch = 0x80; ch <= 0xFF; ++ch) {
    EXPECT_EQ(glyph_for_cp437(static_cast<uint8_t>(ch)), iconv_cp437(static_cast<uint8_t>(ch)))
        << "code " << std::hex << ch;
  }
}

TEST(Glyphs, ControlCodesShowTheirPictures) {
  const std::u32string low = decode("☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
  ASSERT_EQ(low.size(), 31u);
  for (int ch = 1; ch < 0x20; ++ch) {
    EXPECT_EQ(glyph_for_cp437(static_cast<uint8_t>(ch)), low[ch - 1]) << "code " << ch;
  }
  EXPECT_EQ(glyph_for_cp437(0x00), U' ');
  EXPECT_EQ(glyph_for_cp437(0x7F), U'⌂');
  for (int ch = 0x20; ch < 0x7F; ++ch) EXPECT_EQ(glyph_for_cp437(static_cast<uint8_t>(ch)), ch);
}

TEST(Glyphs, NoCodeBecomesAControlCharacter) {
  for (int ch = 0; ch < 256; ++ch) {
    const uint32_t g = glyph_for_cp437(static_cast<uint8_t>(ch));
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << "code " << ch;
    const char a = ascii_for_cp437(static_cast<uint8_t>(ch));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "code " << ch;
  }
}

TEST(Glyphs, AsciiStandIns) {
  // Both border sets draw with + - |.
  const struct {
    uint8_t ch;
    char ascii;
  } cases[] = {
      {0xC4, '-'}, {0xB3, '|'}, {0xDA, '+'}, {0xBF, '+'}, {0xD9, '+'}, {0xC0, '+'},
      {0xCD, '-'}, {0xBA, '|'}, {0xC9, '+'}, {0xBB, '+'}, {0xBC, '+'}, {0xC8, '+'},
      {0xC5, '+'}, {0xB0, '#'}, {0xB1, '#'}, {0xB2, '#'}, {0xDB, '#'}, {0xDC, '#'},
      {0xDF, '#'}, {0x00, ' '}, {0xFF, ' '}, {0x82, 'e'}, {0x80, 'C'}, {0x1A, '>'},
      {0x18, '^'}, {0x01, '?'}, {0xE3, '?'}, {'A', 'A'},  {'@', '@'},  {'~', '~'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_for_cp437(c.ch), c.ascii) << "code " << std::hex << int(c.ch);
  }
  // Every box-drawing code is one of the three.
  for (int ch = 0xB3; ch <= 0xDA; ++ch) {
    EXPECT_NE(std::strchr("+-|", ascii_for_cp437(static_cast<uint8_t>(ch))), nullptr) << ch;
  }
}

TEST(Glyphs, UnicodeInputMapsBack) {
  for (int ch = 1; ch < 256; ++ch) {
    if (ch == 0x20) continue;
    EXPECT_EQ(cp437_for_unicode(glyph_for_cp437(static_cast<uint8_t>(ch))), ch) << ch;
  }
  EXPECT_EQ(cp437_for_unicode(U'€'), 0);
  EXPECT_EQ(cp437_for_unicode(U'ł'), 0);
}

// ---------------------------------------------------------------------------

struct StyleCase {
  uint8_t attr;
  ColorMode mode;
  int fg, bg;  // ANSI colours (ignored in monochrome)
  bool bold, blink, reverse;
};

TEST(Colors, AttributeBytes) {
  const StyleCase cases[] = {
      // 16 colours: PC order turned into ANSI order, bright as colours 8-15.
      {0x07, COLOR_MODE_16, 7, 0, false, false, false},
      {0x17, COLOR_MODE_16, 7, 4, false, false, false},   // light grey on blue
      {0x02, COLOR_MODE_16, 2, 0, false, false, false},   // green on black
      {0x84, COLOR_MODE_16, 1, 0, false, true, false},    // blinking red
      {0x47, COLOR_MODE_16, 7, 1, false, false, false},   // on red
      {0x57, COLOR_MODE_16, 7, 5, false, false, false},   // on magenta
      {0x67, COLOR_MODE_16, 7, 3, false, false, false},   // on brown
      {0x70, COLOR_MODE_16, 0, 7, false, false, false},   // black on light grey
      {0x1E, COLOR_MODE_16, 11, 4, false, false, false},  // yellow on blue
      {0x8F, COLOR_MODE_16, 15, 0, false, true, false},   // blinking bright white
      {0x39, COLOR_MODE_16, 12, 6, false, false, false},  // light blue on cyan
      // 8 colours: bright foregrounds as bold.
      {0x8F, COLOR_MODE_8, 7, 0, true, true, false},
      {0x1E, COLOR_MODE_8, 3, 4, true, false, false},
      {0x17, COLOR_MODE_8, 7, 4, false, false, false},
      {0x02, COLOR_MODE_8, 2, 0, false, false, false},
      // No colours: background as reverse, bright as bold.
      {0x07, COLOR_MODE_MONO, 0, 0, false, false, false},
      {0x70, COLOR_MODE_MONO, 0, 0, false, false, true},
      {0x0F, COLOR_MODE_MONO, 0, 0, true, false, false},
      {0x8F, COLOR_MODE_MONO, 0, 0, true, true, false},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "attr " << std::hex << int(c.attr) << " mode " << c.mode);
    const TermStyle style = style_for_attr(c.attr, c.mode);
    EXPECT_EQ(style.bold, c.bold);
    EXPECT_EQ(style.blink, c.blink);
    EXPECT_EQ(style.reverse, c.reverse);
    if (c.mode == COLOR_MODE_MONO) {
      EXPECT_EQ(style.pair, 0);
      continue;
    }
    ASSERT_GE(style.pair, 0);
    ASSERT_LT(style.pair, color_pair_count(c.mode));
    int fg = -1;
    int bg = -1;
    color_pair_colors(style.pair, c.mode, &fg, &bg);
    EXPECT_EQ(fg, c.fg);
    EXPECT_EQ(bg, c.bg);
  }
}

TEST(Colors, PairsAreOnePerColourCombination) {
  for (ColorMode mode : {COLOR_MODE_8, COLOR_MODE_16}) {
    std::set<int> pairs;
    for (int attr = 0; attr < 0x80; ++attr) {
      const TermStyle style = style_for_attr(static_cast<uint8_t>(attr), mode);
      ASSERT_GE(style.pair, 0);
      ASSERT_LT(style.pair, color_pair_count(mode));
      pairs.insert(style.pair);
    }
    EXPECT_EQ(static_cast<int>(pairs.size()), color_pair_count(mode));
    // The screen's blank needs no pair of its own.
    EXPECT_EQ(style_for_attr(0x07, mode).pair, 0);
  }
}

TEST(Colors, ModeFromTerminalCapabilities) {
  EXPECT_EQ(choose_color_mode(false, 0, 0), COLOR_MODE_MONO);
  EXPECT_EQ(choose_color_mode(true, 256, 65536), COLOR_MODE_16);
  EXPECT_EQ(choose_color_mode(true, 16, 256), COLOR_MODE_16);
  EXPECT_EQ(choose_color_mode(true, 16, 64), COLOR_MODE_8);  // too few pairs for 16
  EXPECT_EQ(choose_color_mode(true, 8, 64), COLOR_MODE_8);
  EXPECT_EQ(choose_color_mode(true, 8, 16), COLOR_MODE_MONO);
}

// ---------------------------------------------------------------------------

TEST(Placement, RowsShownAndSizes) {
  EXPECT_EQ(first_shown_row(24), 1);
  EXPECT_EQ(first_shown_row(25), 0);
  EXPECT_EQ(first_shown_row(60), 0);
  EXPECT_TRUE(size_fits(24, 80));
  EXPECT_TRUE(size_fits(50, 200));
  EXPECT_FALSE(size_fits(23, 80));
  EXPECT_FALSE(size_fits(25, 79));
}

TEST(Placement, Cursor) {
  Screen s = {};
  s.rows = SCREEN_ROWS;
  s.cols = SCREEN_COLS;
  struct {
    int cursor_row, cursor_col, focus_row, focus_col, first;
    CursorPlace want;
  } cases[] = {
      {10, 5, -1, -1, 0, {10, 5, true}},  // visible cursor at its cell
      {10, 5, 3, 3, 1, {9, 5, true}},     // 24 rows: one row up
      {25, 0, 8, 27, 0, {8, 27, false}},  // hidden: rests on the focus
      {25, 0, 8, 27, 1, {7, 27, false}}, {25, 0, -1, -1, 0, {0, 0, false}},  // hidden, no focus
      {25, 0, 0, 4, 1, {0, 4, false}},  // focus on the row not shown
      {0, 12, -1, -1, 1, {0, 12, true}},
  };
  for (const auto& c : cases) {
    s.cursor_row = c.cursor_row;
    s.cursor_col = c.cursor_col;
    s.focus_row = c.focus_row;
    s.focus_col = c.focus_col;
    const CursorPlace got = place_cursor(s, c.first);
    EXPECT_EQ(got.row, c.want.row) << c.cursor_row << "," << c.focus_row;
    EXPECT_EQ(got.col, c.want.col) << c.cursor_row << "," << c.focus_row;
    EXPECT_EQ(got.visible, c.want.visible) << c.cursor_row << "," << c.focus_row;
  }
}

// ---------------------------------------------------------------------------

TEST(Keys, Characters) {
  const struct {
    uint32_t wc;
    int key;
  } cases[] = {
      {'a', 'a'},   {'Y', 'Y'},     {13, KEY_ENTER},      {27, KEY_ESC},
      {9, KEY_TAB}, {3, KEY_BREAK}, {127, KEY_BACKSPACE}, {8, KEY_BACKSPACE},
      {1, 1},       {26, 26},       {0, KEY_NONE},        {U'é', 0x82},
      {U'Ñ', 0xA5}, {U'½', 0xAB},   {U'€', KEY_NONE},     {U'中', KEY_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(key_for_char(c.wc), c.key) << "char " << c.wc;
}

}  // namespace
