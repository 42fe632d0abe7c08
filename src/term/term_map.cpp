#include "term/term_map.h"

namespace {

// Code page 437, all 256 codes. 0x00 and 0xFF are blanks; 0x01-0x1F and 0x7F
// are the PC's pictures, never the control characters of the same numbers.
constexpr uint32_t CP437[256] = {
    // 0x00
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    // 0x10
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// ASCII stand-ins for 0x80-0xFF; @ marks a code without one (shown as ?).
constexpr char NO_STAND_IN = '@';
constexpr char UPPER_ASCII[129] =
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLY@f"   // 0x90
    "aiounNao@@@@@!<>"   // 0xA0
    "###|++++++|+++++"   // 0xB0
    "++++-++++++++-++"   // 0xC0
    "+++++++++++#####"   // 0xD0
    "@@@@@@@@@@@@@@@@"   // 0xE0
    "=@><@@/~@..@n2# ";  // 0xF0

// ASCII stand-ins for 0x00-0x1F: arrows and triangles as their direction.
constexpr char LOW_ASCII[33] =
    " @@@@@@*@o@@@@@@"   // 0x00
    "><@!@@-@^v><@@^v";  // 0x10

// Fields of the PC attribute byte.
constexpr uint8_t FG_MASK = 0x0F;
constexpr uint8_t BG_MASK = 0x70;
constexpr uint8_t BLINK_BIT = 0x80;
constexpr uint8_t BRIGHT_BIT = 0x08;

// PC colour order (black, blue, green, cyan, red, magenta, brown, light
// grey) to ANSI order (black, red, green, yellow, blue, magenta, cyan,
// white).
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Pair numbers: the (background, foreground) index turned so that light grey
// on black, the blank of the screen, is pair 0.
constexpr int GREY_ON_BLACK = 7;

int colors_per_pair_row(ColorMode mode) { return mode == COLOR_MODE_16 ? 16 : 8; }

}  // namespace

uint32_t glyph_for_cp437(uint8_t ch) { return CP437[ch]; }

char ascii_for_cp437(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  const char stand_in = ch < 0x20    ? LOW_ASCII[ch]
                        : ch == 0x7F ? NO_STAND_IN
                                     : UPPER_ASCII[ch - 0x80];
  return stand_in == NO_STAND_IN ? '?' : stand_in;
}

uint8_t cp437_for_unicode(uint32_t wc) {
  if (wc < 0x80) return static_cast<uint8_t>(wc);
  for (int ch = 1; ch < 256; ++ch) {
    if (CP437[ch] == wc) return static_cast<uint8_t>(ch);
  }
  return 0;
}

ColorMode choose_color_mode(bool has_colors, int colors, int pairs) {
  if (!has_colors) return COLOR_MODE_MONO;
  if (colors >= 16 && pairs >= color_pair_count(COLOR_MODE_16)) return COLOR_MODE_16;
  if (colors >= 8 && pairs >= color_pair_count(COLOR_MODE_8)) return COLOR_MODE_8;
  return COLOR_MODE_MONO;
}

int ansi_for_pc_color(int pc_color) {
  return PC_TO_ANSI[pc_color & 7] + ((pc_color & BRIGHT_BIT) != 0 ? 8 : 0);
}

TermStyle style_for_attr(uint8_t attr, ColorMode mode) {
  TermStyle style{0, false, (attr & BLINK_BIT) != 0, false};
  const int fg = attr & FG_MASK;
  const int bg = (attr & BG_MASK) >> 4;
  if (mode == COLOR_MODE_MONO) {
    // A monochrome adapter shows any background as reverse video and a
    // bright foreground as high intensity.
    style.reverse = bg != 0;
    style.bold = (fg & BRIGHT_BIT) != 0;
    return style;
  }
  const int n = colors_per_pair_row(mode);
  const int shown_fg = mode == COLOR_MODE_16 ? fg : (fg & 7);
  style.pair = (bg * n + shown_fg) ^ GREY_ON_BLACK;
  style.bold = mode == COLOR_MODE_8 && (fg & BRIGHT_BIT) != 0;
  return style;
}

int color_pair_count(ColorMode mode) {
  if (mode == COLOR_MODE_MONO) return 0;
  return 8 * colors_per_pair_row(mode);
}

void color_pair_colors(int pair, ColorMode mode, int* fg, int* bg) {
  const int n = colors_per_pair_row(mode);
  const int index = pair ^ GREY_ON_BLACK;
  *fg = ansi_for_pc_color(index % n);
  *bg = ansi_for_pc_color(index / n);
}

bool size_fits(int term_rows, int term_cols) {
  return term_rows >= TERM_MIN_ROWS && term_cols >= TERM_MIN_COLS;
}

int first_shown_row(int term_rows) { return term_rows >= SCREEN_ROWS ? 0 : 1; }

CursorPlace place_cursor(const Screen& screen, int first_row) {
  CursorPlace place{0, 0, false};
  const auto on_screen = [](int row, int col) {
    return row >= 0 && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS;
  };
  if (on_screen(screen.cursor_row, screen.cursor_col)) {
    place = CursorPlace{screen.cursor_row, screen.cursor_col, true};
  } else if (on_screen(screen.focus_row, screen.focus_col)) {
    place = CursorPlace{screen.focus_row, screen.focus_col, false};
  } else {
    place.row = first_row;
  }
  place.row -= first_row;
  if (place.row < 0) place.row = 0;
  return place;
}

int key_for_char(uint32_t wc) {
  if (wc == 3) return KEY_BREAK;
  if (wc == 8 || wc == 127) return KEY_BACKSPACE;
  if (wc == 0) return KEY_NONE;
  const uint8_t ch = cp437_for_unicode(wc);
  return ch != 0 ? static_cast<int>(ch) : static_cast<int>(KEY_NONE);
}

const KeyCapability key_capabilities[] = {
    {"kf1", KEY_F1},
    {"kf2", KEY_F2},
    {"kf3", KEY_F3},
    {"kf4", KEY_F4},
    {"kf5", KEY_F5},
    {"kf6", KEY_F6},
    {"kf7", KEY_F7},
    {"kf8", KEY_F8},
    {"kf9", KEY_F9},
    {"kf10", KEY_F10},
    {"kcuu1", KEY_UP},
    {"kcud1", KEY_DOWN},
    {"kcub1", KEY_LEFT},
    {"kcuf1", KEY_RIGHT},
    {"khome", KEY_HOME},
    {"kend", KEY_END},
    {"kpp", KEY_PGUP},
    {"knp", KEY_PGDN},
    {"kich1", KEY_INS},
    {"kdch1", KEY_DEL},
    {"kbs", KEY_BACKSPACE},
    {"kent", KEY_ENTER},
    {"kLFT5", KEY_CTRL_LEFT},
    {"kRIT5", KEY_CTRL_RIGHT},
    {"kPRV5", KEY_CTRL_PGUP},
    {"kNXT5", KEY_CTRL_PGDN},
    {"kHOM5", KEY_CTRL_HOME},
    {"kEND5", KEY_CTRL_END},
    // Keys some entries describe under other names: the VT220 editing
    // keypad's Find and Select are Home and End, and so are the keypad's
    // corner keys with Num Lock off.
    {"kfnd", KEY_HOME},
    {"kslt", KEY_END},
    {"ka1", KEY_HOME},
    {"kc1", KEY_END},
    {"ka3", KEY_PGUP},
    {"kc3", KEY_PGDN},
};
const int key_capability_count = sizeof(key_capabilities) / sizeof(key_capabilities[0]);

const KeySequence key_sequences[] = {
    // xterm-style modified keys (xterm, VTE, tmux, many others)
    {"\033[1;5D", KEY_CTRL_LEFT},
    {"\033[1;5C", KEY_CTRL_RIGHT},
    {"\033[5;5~", KEY_CTRL_PGUP},
    {"\033[6;5~", KEY_CTRL_PGDN},
    {"\033[1;5H", KEY_CTRL_HOME},
    {"\033[1;5F", KEY_CTRL_END},
    // rxvt
    {"\033Od", KEY_CTRL_LEFT},
    {"\033Oc", KEY_CTRL_RIGHT},
    {"\033[5^", KEY_CTRL_PGUP},
    {"\033[6^", KEY_CTRL_PGDN},
    {"\033[7^", KEY_CTRL_HOME},
    {"\033[8^", KEY_CTRL_END},
    // Cursor keys in both cursor-key modes, for terminals that ignore the
    // request to switch
    {"\033[A", KEY_UP},
    {"\033[B", KEY_DOWN},
    {"\033[C", KEY_RIGHT},
    {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},
    {"\033OB", KEY_DOWN},
    {"\033OC", KEY_RIGHT},
    {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},
    {"\033[F", KEY_END},
    {"\033OH", KEY_HOME},
    {"\033OF", KEY_END},
    // The editing keypad in its VT220 and rxvt forms
    {"\033[1~", KEY_HOME},
    {"\033[4~", KEY_END},
    {"\033[7~", KEY_HOME},
    {"\033[8~", KEY_END},
    {"\033[2~", KEY_INS},
    {"\033[3~", KEY_DEL},
    {"\033[5~", KEY_PGUP},
    {"\033[6~", KEY_PGDN},
    // Function keys: VT100 PF keys, VT220 numbering, Linux console
    {"\033OP", KEY_F1},
    {"\033OQ", KEY_F2},
    {"\033OR", KEY_F3},
    {"\033OS", KEY_F4},
    {"\033[11~", KEY_F1},
    {"\033[12~", KEY_F2},
    {"\033[13~", KEY_F3},
    {"\033[14~", KEY_F4},
    {"\033[15~", KEY_F5},
    {"\033[17~", KEY_F6},
    {"\033[18~", KEY_F7},
    {"\033[19~", KEY_F8},
    {"\033[20~", KEY_F9},
    {"\033[21~", KEY_F10},
    {"\033[[A", KEY_F1},
    {"\033[[B", KEY_F2},
    {"\033[[C", KEY_F3},
    {"\033[[D", KEY_F4},
    {"\033[[E", KEY_F5},
};
const int key_sequence_count = sizeof(key_sequences) / sizeof(key_sequences[0]);
