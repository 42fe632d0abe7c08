// The terminal layer: shows the kit's virtual screen on a real terminal
// through ncursesw and turns the terminal's keys into kit key codes. The only
// code that calls ncurses.
#pragma once

#include <string>

#include "kit/kit.h"

// Starts the terminal (standard input and output must be a terminal).
// Returns the backend to install in the kit, or nullptr with a one-line
// reason in *error.
const KitBackend* term_start(std::string* error);
// Gives the terminal back as it was found. Safe to call more than once.
void term_stop();
