#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/headless.h"
#include "kit/kit.h"
#include "support/fixture.h"

namespace {

const char PICTURE[] = "!XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";

// The brand form: a 7 x 80 form window at row 5; its text area starts at
// screen (6, 1). The entry area starts at text column 15, screen (9, 16).
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_start(3);
    form = fm_def(5, 0, 7, 80, 1, BORDER_SINGLE);
    ASSERT_NE(form, nullptr);
    sfm_opt(form, FORM_OPT_CONFIRM_EXIT, 0);
    std::memset(entry, ' ', 40);
    entry[40] = '\0';
  }
  void add_brand_field(int options = FIELD_OPT_KEEP_BLANKS) {
    fld_dopt(FIELD_STRING, options);
    ftxt_def(form, 1, 4, "Brandname to Search For: ", 1);
    fld_def(form, 3, 4, "Brandname: ", PICTURE, FIELD_STRING, entry);
  }
  Form* form = nullptr;
  char entry[41];
};

TEST_F(FormTest, HandsBackFortyCharactersFirstUpperCased) {
  for (int r = 0; r < SCREEN_ROWS; ++r) put_cell(r, 0, 'M', 0x1F);
  std::string before = screen_dump();
  add_brand_field();
  headless_text("lithium");
  headless_keys({KEY_ENTER});
  EXPECT_EQ(fm_proc(form, 0), FORM_ACCEPTED);
  EXPECT_EQ(std::string(entry), pad("Lithium", 40));
  EXPECT_EQ(std::strlen(entry), 40u);
  // The window is gone and the screen beneath is back; cursor hidden.
  EXPECT_EQ(screen_dump(), before);
  EXPECT_EQ(screen_attr(5, 0), 0x1F);
  EXPECT_EQ(kit_screen.cursor_row, 25);
}

TEST_F(FormTest, DrawsTextPromptAndEntryArea) {
  add_brand_field();
  headless_text("li");
  headless_keys({KEY_ENTER});
  fm_proc(form, 0);
  ASSERT_EQ(headless_waits(), 3);
  kit_screen = headless_screen_at_wait(0);
  EXPECT_EQ(screen_char(5, 0), 0xDA);
  EXPECT_EQ(screen_text(7, 5, 25), "Brandname to Search For: ");
  EXPECT_EQ(screen_text(9, 5, 11), "Brandname: ");
  EXPECT_EQ(screen_attr(9, 5), 0x17);
  EXPECT_EQ(screen_attr(9, 16), 0x70);
  EXPECT_EQ(screen_attr(9, 55), 0x70);
  EXPECT_EQ(screen_attr(9, 56), 0x17);
  EXPECT_EQ(kit_screen.cursor_row, 9);
  EXPECT_EQ(kit_screen.cursor_col, 16);
  kit_screen = headless_screen_at_wait(1);
  EXPECT_EQ(screen_char(9, 16), 'L');  // upper case while typing
  kit_screen = headless_screen_at_wait(2);
  EXPECT_EQ(screen_text(9, 16, 3), "Li ");
  EXPECT_EQ(kit_screen.cursor_col, 18);
}

TEST_F(FormTest, AcceptAndAbandonKeys) {
  const struct {
    int key;
    int result;
  } cases[] = {{KEY_ENTER, FORM_ACCEPTED},  {KEY_TAB, FORM_ACCEPTED},  {KEY_PGDN, FORM_ACCEPTED},
               {KEY_DOWN, FORM_ACCEPTED},   {KEY_F10, FORM_ACCEPTED},  {KEY_ESC, FORM_ABANDONED},
               {KEY_BREAK, FORM_ABANDONED}, {KEY_NONE, FORM_ABANDONED}};
  for (const auto& c : cases) {
    std::memset(entry, ' ', 40);
    add_brand_field();
    headless_text("ab");
    headless_keys({c.key});
    EXPECT_EQ(fm_proc(form, 0), c.result) << "key " << c.key;
    EXPECT_EQ(headless_keys_left(), 0);
    // Abandoning leaves the buffer as it was.
    EXPECT_EQ(std::string(entry), c.result == FORM_ACCEPTED ? pad("Ab", 40) : pad("", 40));
  }
}

TEST_F(FormTest, EditingKeys) {
  const struct {
    std::vector<int> keys;
    const char* value;
  } cases[] = {
      {{'a', 'b', 'c', KEY_LEFT, KEY_LEFT, 'x'}, "Axc"},            // overtype at first
      {{'a', 'b', 'c', KEY_LEFT, KEY_LEFT, KEY_INS, 'x'}, "Axbc"},  // insert
      {{'a', 'b', 'c', KEY_HOME, KEY_DEL}, "bc"},                   // picture only on typing
      {{'a', 'b', 'c', KEY_BACKSPACE, 'd'}, "Abd"},
      {{'a', 'b', KEY_HOME, KEY_BACKSPACE, 'z'}, "Zb"},  // nothing before 0
      {{'a', 'b', 'c', KEY_HOME, KEY_END, 'd'}, "Abcd"},
      {{'a', KEY_RIGHT, KEY_RIGHT, 'b'}, "A  b"},
      {{'a', KEY_F1, 200, 7, KEY_UP, 'b'}, "Ab"},           // not stored
      {{'a', 'b', KEY_LEFT, KEY_INS, KEY_INS, 'c'}, "Ac"},  // insert toggles back
  };
  for (const auto& c : cases) {
    std::memset(entry, ' ', 40);
    add_brand_field(0);  // trailing blanks cut
    headless_keys(c.keys);
    headless_keys({KEY_ENTER});
    EXPECT_EQ(fm_proc(form, 0), FORM_ACCEPTED);
    EXPECT_STREQ(entry, c.value);
  }
}

TEST_F(FormTest, EntryStopsAtPictureLength) {
  add_brand_field();
  std::string typed(45, 'q');
  headless_text(typed.c_str());
  headless_keys({KEY_INS, KEY_HOME, 'w', KEY_ENTER});
  EXPECT_EQ(fm_proc(form, 0), FORM_ACCEPTED);
  // Insert at the start pushes the last character out of the field.
  EXPECT_EQ(std::string(entry), "WQ" + std::string(38, 'q'));
}

TEST_F(FormTest, ExitQuestionWhenOptionOn) {
  sfm_opt(form, FORM_OPT_CONFIRM_EXIT, 1);
  add_brand_field();
  headless_keys({'a', KEY_ENTER, 'n', 'b', KEY_ENTER, 'y'});
  EXPECT_EQ(fm_proc(form, 0), FORM_ACCEPTED);
  EXPECT_EQ(std::string(entry), pad("Ab", 40));
  ASSERT_EQ(headless_waits(), 6);
  kit_screen = headless_screen_at_wait(2);  // waiting for the answer
  EXPECT_EQ(screen_text(10, 1, 36), "Do you want to exit this form [y/n] ");
  kit_screen = headless_screen_at_wait(3);  // back in the field
  EXPECT_EQ(screen_text(10, 1, 36), std::string(36, ' '));
}

TEST_F(FormTest, ConfirmationOnByDefault) {
  Form* other = fm_def(5, 0, 7, 80, 1, BORDER_SINGLE);
  ASSERT_NE(other, nullptr);
  fld_dopt(FIELD_STRING, FIELD_OPT_KEEP_BLANKS);
  fld_def(other, 3, 4, "Brandname: ", PICTURE, FIELD_STRING, entry);
  headless_keys({KEY_ENTER, KEY_ESC});  // Esc is no "y": the form stays
  EXPECT_THROW(fm_proc(other, 0), HeadlessKeysExhausted);
}

TEST_F(FormTest, NextRunStartsFromEmptyForm) {
  add_brand_field();
  headless_keys({KEY_ESC});
  fm_proc(form, 0);
  // Second run: only a field, no text.
  fld_def(form, 3, 4, "Genericname: ", PICTURE, FIELD_STRING, entry);
  headless_keys({KEY_ESC});
  fm_proc(form, 0);
  kit_screen = headless_screen_at_wait(1);
  EXPECT_EQ(screen_text(7, 5, 25), std::string(25, ' '));
  EXPECT_EQ(screen_text(9, 5, 13), "Genericname: ");
  EXPECT_EQ(screen_attr(9, 18), 0x70);
  EXPECT_EQ(screen_attr(9, 17), 0x17);
}

TEST_F(FormTest, MonochromeEntryAreaVisible) {
  headless_start(7);
  form = fm_def(5, 0, 7, 80, 1, BORDER_SINGLE);
  sfm_opt(form, FORM_OPT_CONFIRM_EXIT, 0);
  add_brand_field();
  headless_keys({KEY_ESC});
  fm_proc(form, 0);
  kit_screen = headless_screen_at_wait(0);
  EXPECT_EQ(screen_attr(9, 16), 0x70);
  EXPECT_EQ(screen_attr(9, 5), 0x07);
}

}  // namespace
