// What the terminal layer sends and what it costs: bytes written to the
// terminal and CPU time for a highlight-bar move and for a full-screen
// redraw, with ncurses started on an output whose bytes are counted
// (TERM=xterm-256color, 80 x 25, UTF-8).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/kit.h"
#include "term/term.h"

namespace {

// The terminal layer on a memory file; counts what reaches it.
struct CountedTerminal {
  int out_fd = -1;
  FILE* out = nullptr;
  FILE* in = nullptr;
  const KitBackend* backend = nullptr;
  std::string error;

  bool start() {
    setenv("LC_ALL", "C.UTF-8", 1);
    out_fd = memfd_create("korval-bench-out", 0);
    out = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
    in = std::fopen("/dev/null", "r");
    if (out == nullptr || in == nullptr) return false;
    TermConfig config;
    config.out = out;
    config.in = in;
    config.term_type = "xterm-256color";
    config.rows = SCREEN_ROWS;
    config.cols = SCREEN_COLS;
    backend = term_start_on(config, &error);
    if (backend == nullptr) return false;
    kit_set_backend(backend);
    kit_reset();
    if (init_wfd() != 1) return false;
    csr_hide();  // as the program does at start; the cursor rests on the bar
    return true;
  }
  ~CountedTerminal() {
    term_stop();
    kit_set_backend(nullptr);
    if (out != nullptr) std::fclose(out);
    if (in != nullptr) std::fclose(in);
  }
  // Bytes sent since the last call; the file is rewound to stay small.
  int64_t take_bytes() const {
    std::fflush(out);
    const off_t sent = lseek(out_fd, 0, SEEK_CUR);
    lseek(out_fd, 0, SEEK_SET);
    return sent;
  }
  void present() const { backend->present(kit_screen); }
};

// A main-menu-like screen: a framed window with a column of entries.
void draw_menu(Window* frame) {
  cls();
  defs_wn(frame, 4, 1, 18, 79, BORDER_DOUBLE);
  set_wn(frame);
  const char* entries[] = {"(B) - Brand", "(G) - Generic", "(P) - Partial word", "(C) - Category",
                           "(L) - List All"};
  for (int i = 0; i < 5; ++i) v_plst(3 + i, 24, entries[i], frame);
}

void report(benchmark::State& state, int64_t bytes) {
  state.counters["bytes_per_op"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.counters["bytes_total"] = static_cast<double>(bytes);
}

// One highlight-bar move: the bar on the current entry is taken down (its
// background comes back), a one-row borderless bar with background saving
// is shown on the next entry, written and given logical attribute 11, and
// the screen is presented.
void BM_HighlightBarMove(benchmark::State& state) {
  CountedTerminal term;
  if (!term.start()) {
    state.SkipWithError(term.error.empty() ? "cannot start the terminal" : term.error.c_str());
    return;
  }
  Window frame = {};
  draw_menu(&frame);
  const char* entries[] = {"(B) - Brand", "(G) - Generic"};
  Window bars[2] = {};
  for (int i = 0; i < 2; ++i) {
    defs_wn(&bars[i], 8 + i, 26, 1, 22, BORDER_NONE);
    bars[i].save_background = true;
  }
  set_wn(&bars[0]);
  v_plst(0, 1, entries[0], &bars[0]);
  v_natt(11, 4, &bars[0]);
  term.present();
  term.take_bytes();

  int on = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    unset_wn(&bars[on]);
    on ^= 1;
    set_wn(&bars[on]);
    v_plst(0, 1, entries[on], &bars[on]);
    v_natt(11, 4, &bars[on]);
    term.present();
    bytes += term.take_bytes();
  }
  report(state, bytes);
}
BENCHMARK(BM_HighlightBarMove);

// A full-screen redraw: every cell changes character and attribute.
void BM_FullScreenRedraw(benchmark::State& state) {
  CountedTerminal term;
  if (!term.start()) {
    state.SkipWithError(term.error.empty() ? "cannot start the terminal" : term.error.c_str());
    return;
  }
  Cell screens[2][SCREEN_ROWS][SCREEN_COLS];
  for (int r = 0; r < SCREEN_ROWS; ++r) {
    for (int c = 0; c < SCREEN_COLS; ++c) {
      const int n = r + c;
      screens[0][r][c] = Cell{static_cast<uint8_t>('A' + n % 26), 0x17};
      screens[1][r][c] = Cell{static_cast<uint8_t>('a' + n % 26), 0x70};
    }
  }
  int on = 0;
  int64_t bytes = 0;
  term.present();
  term.take_bytes();
  for (auto _ : state) {
    on ^= 1;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
      for (int c = 0; c < SCREEN_COLS; ++c) kit_screen.cells[r][c] = screens[on][r][c];
    }
    term.present();
    bytes += term.take_bytes();
  }
  report(state, bytes);
}
BENCHMARK(BM_FullScreenRedraw);

}  // namespace

BENCHMARK_MAIN();
