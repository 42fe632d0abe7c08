// Helpers shared by the parts of the kit (windows, forms, text-file
// objects). Not for use outside src/kit.
#pragma once

#include "kit/kit.h"

// Sets the outer rectangle (clipped to the screen) and works out the text
// area from the border set and the window's form flag.
void kit_place_window(Window* w, int row, int col, int height, int width);
// Fills a screen rectangle with blanks in a physical attribute; clipped.
void kit_fill(int top, int left, int height, int width, uint8_t attr);
// Reads one key without showing the screen: the pushed-back key first, then
// the backend. Returns KEY_NONE when no backend is installed.
int kit_take_key();
// Puts one key back so that the next ki()/ki_poll() sees it first.
void kit_unget_key(int key);
// Places the visible cursor at a screen position.
void kit_cursor_to(int row, int col);

// Resets of the form and text-file parts, called by kit_reset().
void kit_forms_reset();
void kit_textfiles_reset();
