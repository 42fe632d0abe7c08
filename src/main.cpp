#include <cstdio>
#include <string>

#include "kit/kit.h"
#include "shell/shell.h"
#include "term/term.h"

int main() {
  std::string error;
  const KitBackend* backend = term_start(&error);
  if (backend == nullptr) {
    std::fprintf(stderr, "korval: %s\n", error.c_str());
    return 1;
  }
  kit_set_backend(backend);
  const int status = korval_run();
  term_stop();
  return status;
}
