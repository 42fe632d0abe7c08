#include "term/term.h"

const KitBackend* term_start(std::string* error) {
  *error = "the terminal layer is not built yet";
  return nullptr;
}
void term_stop() {}
