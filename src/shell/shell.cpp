#include "shell/shell.h"

ShellState shell_state{};
void shell_reset() { shell_state = ShellState{}; }
int korval_run() { return 0; }
