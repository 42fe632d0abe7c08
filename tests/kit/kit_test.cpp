#include "kit/kit.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/headless.h"
#include "support/fixture.h"

namespace {

// Fills the whole screen with a pattern so that tests can see what changed.
void paint_pattern() {
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    for (int c = 0; c < SCREEN_COLS; ++c) {
      put_cell(r, c, static_cast<uint8_t>('a' + (r + c) % 26), static_cast<uint8_t>(0x10 + r));
    }
  }
}

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { headless_start(3); }
};

// ---------------------------------------------------------------------------
// Attribute table

TEST(KitAttrs, TableColumnFollowsVideoMode) {
  struct Row {
    int logical;
    uint8_t colour, mono;
  };
  const Row rows[] = {{0, 0x07, 0x07},  {1, 0x17, 0x07},  {4, 0x84, 0x8F},
                      {11, 0x02, 0x70}, {18, 0x47, 0x70}, {19, 0x57, 0x07},
                      {20, 0x67, 0x07}, {32, 0x70, 0x0F}, {5, 0x07, 0x07}};
  for (int mode : {0, 2, 7, 1, 3}) {
    headless_start(mode);
    bool mono = mode == 0 || mode == 2 || mode == 7;
    EXPECT_EQ(kit_is_mono(), mono) << "mode " << mode;
    for (const Row& r : rows) {
      EXPECT_EQ(kit_attr(r.logical), mono ? r.mono : r.colour)
          << "mode " << mode << " logical " << r.logical;
    }
    EXPECT_EQ(rd_mode(), mode);
  }
  headless_start(1);
  EXPECT_EQ(kit_screen.cols, 40);
}

TEST(KitStart, NoBackendFails) {
  kit_set_backend(nullptr);
  kit_reset();
  EXPECT_EQ(init_wfd(), 0);
  headless_start(3);
  EXPECT_EQ(kit_screen.rows, 25);
  EXPECT_EQ(kit_screen.cols, 80);
  EXPECT_EQ(screen_char(24, 79), ' ');
  EXPECT_EQ(screen_attr(24, 79), 0x07);
}

TEST(KitStart, VidModeRestoresDisplayAndKeepsSize) {
  headless_start(7);
  vid_mode(7);
  EXPECT_EQ(headless_restores(), 1);
  EXPECT_EQ(kit_screen.rows, 25);
  EXPECT_EQ(kit_screen.cols, 80);
}

// ---------------------------------------------------------------------------
// Window geometry

TEST_F(KitTest, TextAreaGeometry) {
  struct Row {
    int row, col, height, width;
    const BorderSet* border;
    int text_top, text_left, text_rows, text_cols;
  };
  const Row rows[] = {
      {22, 1, 3, 79, &BORDER_DOUBLE, 23, 3, 1, 75},  // prompt window
      {20, 24, 3, 30, &BORDER_DOUBLE, 21, 26, 1, 26},
      {8, 26, 1, 22, &BORDER_NONE, 8, 27, 1, 20},  // one-row bar
      {3, 20, 20, 40, &BORDER_SINGLE, 4, 22, 18, 36},
      {20, 70, 10, 20, &BORDER_SINGLE, 21, 72, 3, 6},  // clipped at both edges
  };
  for (const Row& r : rows) {
    Window w;
    defs_wn(&w, r.row, r.col, r.height, r.width, *r.border);
    EXPECT_EQ(w.text_top, r.text_top) << r.row << "," << r.col;
    EXPECT_EQ(w.text_left, r.text_left) << r.row << "," << r.col;
    EXPECT_EQ(w.text_rows, r.text_rows) << r.row << "," << r.col;
    EXPECT_EQ(w.text_cols, r.text_cols) << r.row << "," << r.col;
    EXPECT_EQ(w.text_attr, 1);
    EXPECT_EQ(w.border_attr, 1);
    EXPECT_FALSE(w.save_background);
  }
}

TEST_F(KitTest, BorderlessBarTextStartsOneColumnIn) {
  Window bar;
  defs_wn(&bar, 8, 26, 1, 22, BORDER_NONE);
  ASSERT_EQ(set_wn(&bar), 1);
  v_plst(0, 1, "Brand", &bar);
  EXPECT_EQ(screen_text(8, 28, 5), "Brand");
  EXPECT_EQ(screen_char(8, 27), ' ');
  EXPECT_EQ(screen_attr(8, 26), 0x17);  // the outer rectangle is filled
  EXPECT_EQ(screen_attr(8, 47), 0x17);
}

TEST_F(KitTest, SetWnDrawsFrameInBorderAttribute) {
  Window w;
  defs_wn(&w, 2, 4, 4, 10, BORDER_DOUBLE);
  w.border_attr = 32;
  w.text_attr = 18;
  ASSERT_EQ(set_wn(&w), 1);
  EXPECT_EQ(screen_char(2, 4), 0xC9);
  EXPECT_EQ(screen_char(2, 13), 0xBB);
  EXPECT_EQ(screen_char(5, 13), 0xBC);
  EXPECT_EQ(screen_char(5, 4), 0xC8);
  EXPECT_EQ(screen_char(2, 5), 0xCD);
  EXPECT_EQ(screen_char(3, 4), 0xBA);
  EXPECT_EQ(screen_attr(2, 4), 0x70);
  EXPECT_EQ(screen_attr(3, 5), 0x47);
  EXPECT_EQ(screen_char(3, 5), ' ');
  EXPECT_EQ(screen_attr(1, 4), 0x07);  // outside unchanged
  EXPECT_EQ(screen_attr(2, 14), 0x07);
}

TEST_F(KitTest, TooSmallWindowDrawsNothing) {
  paint_pattern();
  std::string before = screen_dump();
  const struct {
    int height, width;
    const BorderSet* border;
  } cases[] = {{2, 10, &BORDER_SINGLE}, {3, 4, &BORDER_SINGLE}, {1, 2, &BORDER_NONE}};
  for (const auto& c : cases) {
    Window w;
    defs_wn(&w, 5, 5, c.height, c.width, *c.border);
    w.save_background = true;
    EXPECT_EQ(set_wn(&w), 0);
    EXPECT_FALSE(w.shown);
    EXPECT_EQ(screen_dump(), before);
  }
}

// ---------------------------------------------------------------------------
// Background saving and images

TEST_F(KitTest, UnsetWithoutSavingLeavesGreyBlank) {
  paint_pattern();
  Window w;
  defs_wn(&w, 3, 3, 5, 20, BORDER_SINGLE);
  set_wn(&w);
  unset_wn(&w);
  for (int r = 3; r < 8; ++r) {
    EXPECT_EQ(screen_text(r, 3, 20), std::string(20, ' '));
    EXPECT_EQ(screen_attr(r, 3), 0x07);
    EXPECT_EQ(screen_attr(r, 22), 0x07);
  }
  EXPECT_EQ(screen_char(3, 2), 'f');  // neighbours untouched
  EXPECT_EQ(screen_char(3, 23), static_cast<uint8_t>('a' + (3 + 23) % 26));
}

TEST_F(KitTest, BackgroundSavingGivesBackCoveredCells) {
  paint_pattern();
  std::string chars = screen_dump();
  std::string attrs = screen_attr_dump();
  Window w;
  defs_wn(&w, 3, 3, 5, 20, BORDER_SINGLE);
  w.save_background = true;
  set_wn(&w);
  v_st("hello", &w);
  unset_wn(&w);
  EXPECT_EQ(screen_dump(), chars);
  EXPECT_EQ(screen_attr_dump(), attrs);
  EXPECT_FALSE(w.background.held);
  // Taking it down a second time has no image to give back: nothing changes.
  cls();
  unset_wn(&w);
  EXPECT_EQ(screen_text(3, 3, 20), std::string(20, ' '));
}

TEST_F(KitTest, ShowingTwiceKeepsTheNewerImage) {
  paint_pattern();
  Window w;
  defs_wn(&w, 3, 3, 5, 20, BORDER_SINGLE);
  w.save_background = true;
  set_wn(&w);
  std::string under_first = screen_dump();  // the window itself
  set_wn(&w);
  unset_wn(&w);
  EXPECT_EQ(screen_dump(), under_first);
}

TEST_F(KitTest, WindowImageReplaceAndRelease) {
  Window menu;
  defs_wn(&menu, 5, 1, 8, 40, BORDER_DOUBLE);
  set_wn(&menu);
  v_plst(0, 0, "entry one", &menu);
  sav_wi(&menu);
  std::string saved = screen_dump();
  Window bar;
  defs_wn(&bar, 6, 3, 1, 20, BORDER_NONE);
  set_wn(&bar);
  v_st("BAR", &bar);
  v_natt(11, 4, &bar);
  repl_wi(&menu);
  EXPECT_EQ(screen_dump(), saved);
  EXPECT_EQ(screen_attr(6, 4), 0x17);
  EXPECT_TRUE(menu.image.held);
  cls();
  unsav_wi(&menu);
  EXPECT_EQ(screen_dump(), saved);
  EXPECT_FALSE(menu.image.held);
  cls();
  repl_wi(&menu);  // nothing held: draws nothing
  EXPECT_EQ(screen_text(6, 4, 9), std::string(9, ' '));
}

TEST_F(KitTest, ModWnMovesShownWindowText) {
  Window bar;
  defs_wn(&bar, 8, 28, 1, 20, BORDER_NONE);
  set_wn(&bar);
  mod_wn(10, 28, 1, 20, &bar);
  EXPECT_EQ(screen_attr(10, 28), 0x07);  // draws nothing
  v_plst(0, 0, "x", &bar);
  EXPECT_EQ(screen_char(10, 29), 'x');
  EXPECT_EQ(bar.text_cols, 18);
}

// ---------------------------------------------------------------------------
// Text output

TEST_F(KitTest, TextWrapsAndIsCutAtLastRow) {
  paint_pattern();
  Window w;
  defs_wn(&w, 2, 2, 4, 9, BORDER_SINGLE);  // text area rows 3-4, columns 4-8
  set_wn(&w);
  std::string outside_before = screen_row_text(1) + screen_row_text(6);
  v_plst(0, 3, "abcdefghijklmn", &w);
  EXPECT_EQ(screen_text(3, 4, 5), "   ab");
  EXPECT_EQ(screen_text(4, 4, 5), "cdefg");
  EXPECT_EQ(screen_char(4, 9), ' ');    // right margin stays blank
  EXPECT_EQ(screen_char(4, 10), 0xB3);  // border untouched
  EXPECT_EQ(screen_row_text(1) + screen_row_text(6), outside_before);
  EXPECT_EQ(screen_attr(3, 7), 0x17);
}

TEST_F(KitTest, CursorFollowsText) {
  Window w;
  defs_wn(&w, 0, 0, 5, 20, BORDER_SINGLE);
  set_wn(&w);
  v_st("ab", &w);
  v_st("cd", &w);
  EXPECT_EQ(screen_text(1, 2, 4), "abcd");
  EXPECT_EQ(w.cur_row, 0);
  EXPECT_EQ(w.cur_col, 4);
}

TEST_F(KitTest, WritingBelowOneRowAreaClearsIt) {
  Window w;
  defs_wn(&w, 22, 1, 3, 79, BORDER_DOUBLE);
  set_wn(&w);
  v_plst(0, 0, "old text that is long", &w);
  v_plst(1, 10, "new", &w);
  EXPECT_EQ(screen_text(23, 3, 25), pad("new", 25));
}

TEST_F(KitTest, WritingBelowLastRowScrollsUp) {
  Window w;
  defs_wn(&w, 0, 0, 5, 12, BORDER_SINGLE);  // 3 x 8 text area at (1, 2)
  set_wn(&w);
  v_plst(0, 0, "one", &w);
  v_plst(1, 0, "two", &w);
  v_plst(2, 0, "three", &w);
  v_plst(3, 5, "four", &w);
  EXPECT_EQ(screen_text(1, 2, 8), pad("two", 8));
  EXPECT_EQ(screen_text(2, 2, 8), pad("three", 8));
  EXPECT_EQ(screen_text(3, 2, 8), pad("four", 8));
  EXPECT_EQ(screen_char(4, 2), 0xC4);
}

TEST_F(KitTest, ControlBytesAreStoredAsCellCodes) {
  Window w;
  defs_wn(&w, 0, 0, 3, 20, BORDER_SINGLE);
  set_wn(&w);
  v_st("a\x1b[2Jb\n", &w);
  EXPECT_EQ(screen_char(1, 3), 0x1B);
  EXPECT_EQ(screen_text(1, 2, 7), std::string("a\x1b[2Jb\n"));
}

TEST_F(KitTest, AttributeRegions) {
  Window w;
  defs_wn(&w, 0, 0, 6, 12, BORDER_SINGLE);  // 4 x 8 text area at (1, 2)
  set_wn(&w);
  v_plst(1, 0, "text", &w);
  struct Row {
    int region;
    int first, last;  // text rows given the new attribute
  };
  const Row rows[] = {{2, 1, 1}, {3, 1, 3}, {4, 0, 3}};
  for (const Row& r : rows) {
    set_wn(&w);
    v_plst(1, 0, "text", &w);
    v_natt(18, r.region, &w);
    for (int tr = 0; tr < 4; ++tr) {
      uint8_t want = (tr >= r.first && tr <= r.last) ? 0x47 : 0x17;
      EXPECT_EQ(screen_attr(1 + tr, 2), want) << "region " << r.region << " row " << tr;
      EXPECT_EQ(screen_attr(1 + tr, 9), want) << "region " << r.region << " row " << tr;
    }
    EXPECT_EQ(screen_attr(2, 1), 0x17);  // margin keeps its attribute
    EXPECT_EQ(screen_attr(2, 10), 0x17);
    EXPECT_EQ(screen_text(2, 2, 4), "text");
  }
}

TEST_F(KitTest, HighlightSetsFocusAndClsResetsIt) {
  EXPECT_EQ(kit_screen.focus_row, -1);
  Window bar;
  defs_wn(&bar, 9, 26, 1, 22, BORDER_NONE);
  set_wn(&bar);
  v_natt(1, 4, &bar);
  EXPECT_EQ(kit_screen.focus_row, -1);
  v_natt(11, 4, &bar);
  EXPECT_EQ(kit_screen.focus_row, 9);
  EXPECT_EQ(kit_screen.focus_col, 27);
  EXPECT_EQ(screen_attr(9, 27), 0x02);
  cls();
  EXPECT_EQ(kit_screen.focus_row, -1);
  EXPECT_EQ(screen_attr(9, 27), 0x07);
}

TEST_F(KitTest, PutCellIgnoresPositionsOffScreen) {
  std::string before = screen_dump();
  put_cell(-1, 0, 'x', 0x70);
  put_cell(25, 0, 'x', 0x70);
  put_cell(0, 80, 'x', 0x70);
  put_cell(0, -1, 'x', 0x70);
  EXPECT_EQ(screen_dump(), before);
  put_cell(24, 79, 0xDB, 0x8F);
  EXPECT_EQ(screen_char(24, 79), 0xDB);
  EXPECT_EQ(screen_attr(24, 79), 0x8F);
}

// ---------------------------------------------------------------------------
// Cursor

TEST_F(KitTest, HideRemembersFirstPositionOnly) {
  kit_screen.cursor_row = 4;
  kit_screen.cursor_col = 7;
  csr_hide();
  EXPECT_EQ(kit_screen.cursor_row, 25);
  kit_screen.cursor_row = 10;  // moved while hidden (e.g. by a viewer)
  csr_hide();
  EXPECT_EQ(kit_screen.cursor_row, 25);
  csr_show();
  EXPECT_EQ(kit_screen.cursor_row, 4);
  EXPECT_EQ(kit_screen.cursor_col, 7);
  kit_screen.cursor_row = 2;
  csr_show();  // nothing remembered any more
  EXPECT_EQ(kit_screen.cursor_row, 2);
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(KitTest, KiPresentsScreenThenReturnsKey) {
  headless_keys({KEY_F1, 'a', KEY_BREAK});
  put_cell(0, 0, 'Z', 0x07);
  EXPECT_EQ(ki(), KEY_F1);
  EXPECT_EQ(headless_presents(), 1);
  EXPECT_EQ(headless_screen_at_wait(0).cells[0][0].ch, 'Z');
  EXPECT_EQ(ki(), 'a');
  EXPECT_EQ(ki(), KEY_BREAK);
  EXPECT_THROW(ki(), HeadlessKeysExhausted);
}

TEST_F(KitTest, PollSeesOnlyWaitingKeysAndLosesNone) {
  headless_keys({'a'});
  EXPECT_EQ(ki_poll(), KEY_NONE);  // 'a' is not typed yet
  EXPECT_EQ(ki(), 'a');
  headless_type_ahead({KEY_DOWN, 'b'});
  EXPECT_EQ(ki_poll(), KEY_DOWN);
  EXPECT_EQ(ki_poll(), KEY_DOWN);  // looking does not take it
  EXPECT_EQ(ki(), KEY_DOWN);
  EXPECT_EQ(ki(), 'b');
  headless_type_ahead({'c', 'd'});
  headless_keys({'e'});
  EXPECT_EQ(ki_poll(), 'c');
  ki_flush();
  EXPECT_EQ(ki_poll(), KEY_NONE);
  EXPECT_EQ(ki(), 'e');
}

TEST_F(KitTest, BellBeepsBackend) {
  bell();
  bell();
  EXPECT_EQ(headless_beeps(), 2);
}

}  // namespace
