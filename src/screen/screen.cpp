#include "screen/screen.h"

Windows win{};
ScreenState screen_state{};
void screen_reset() { screen_state = ScreenState{}; }
void define_windows() {}
void show_prompt() {}
void show_error() {}
