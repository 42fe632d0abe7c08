#include "medtable/medtable.h"

#include <cstring>

#include "reader/layouts.h"
#include "reader/reader.h"
#include "screen/screen.h"
#include "shell/shell.h"

MedtableState medtable_state{};

void medtable_reset() { medtable_state = MedtableState{}; }

namespace {

constexpr char MEDICATION_FILE[] = "kor&&.dat";
constexpr char BRAND_INDEX[] = "indx1.dat";
constexpr char GENERIC_INDEX[] = "indx2.dat";

// The widest field of a medication record is a name.
constexpr int MEDICATION_FIELD_MAX = 40;

int16_t fail_medication(FILE* f, int16_t mode) {
  close_file(f);
  if (mode == 2) {
    screen_state.error_code = ERR_MAKER_NOT_FOUND;
    show_error();
  }
  return 0;
}

// One index entry as it lies on disk.
struct IndexEntry {
  char name[INDEX_NAME + 1];
  int number;
};

bool read_index_entry(FILE* f, long offset, IndexEntry* entry) {
  if (!seek_to(f, offset)) return false;
  std::memset(entry->name, 0, sizeof entry->name);
  if (read_bytes(f, entry->name, INDEX_NAME) != INDEX_NAME) return false;
  entry->number = read_byte(f);
  return entry->number >= 0;
}

}  // namespace

int16_t read_medication(int32_t n, int16_t mode) {
  FILE* f = open_text(data_file_name(MEDICATION_FILE));
  if (f == nullptr) return fail_medication(f, mode);

  const long length = file_length(f);
  // Worked out in 64 bits so that no medication number can wrap round to
  // an offset inside the file.
  const int64_t offset = (static_cast<int64_t>(n) - 1) * MEDICATION_RECORD;
  if (length < 0 || offset < 0 || offset > length) return fail_medication(f, mode);
  if (!seek_to(f, static_cast<long>(offset))) return fail_medication(f, mode);

  char fields[MED_FIELD_COUNT][MEDICATION_FIELD_MAX + 1];
  for (int i = 0; i < MED_FIELD_COUNT; ++i) {
    std::memset(fields[i], ' ', MEDICATION_FIELD_MAX);
    fields[i][MEDICATION_FIELD_MAX] = '\0';
    if (read_field(f, fields[i], MEDICATION_FIELDS[i].width) == 0) return fail_medication(f, mode);
  }

  std::memcpy(medtable_state.name1, fields[MED_NAME1], sizeof medtable_state.name1);
  std::memcpy(medtable_state.name2, fields[MED_NAME2], sizeof medtable_state.name2);

  int16_t result = mode;
  if (mode == 1) result = static_cast<int16_t>(parse_decimal(fields[MED_NUMBER4]));
  if (mode == 2) result = static_cast<int16_t>(parse_decimal(fields[MED_MANUFACTURER]));
  if (mode == 3) result = static_cast<int16_t>(parse_decimal(fields[MED_NUMBER6]));
  close_file(f);
  return result;
}

int32_t find_name(const char* key, int16_t kind, int16_t length) {
  char wanted[INDEX_NAME + 1] = {};
  for (int i = 0; i < INDEX_NAME && key[i] != '\0'; ++i) wanted[i] = key[i];

  const std::string path = data_file_name(kind == 2 ? GENERIC_INDEX : BRAND_INDEX);
  FILE* f = open_binary(path);
  if (f == nullptr) return -2;
  int compared = kind == 1 ? INDEX_NAME : length;
  if (compared > INDEX_NAME) compared = INDEX_NAME;
  if (compared < 0) compared = 0;

  const long size = dir_length(path);
  const long count = size < 0 ? 0 : size / INDEX_ENTRY;

  // Bisection over the entries on disk. `bound` is the upper limit for
  // moves up; the direction of the last move decides how far to go back
  // when the key turns out to lie between the last two probes.
  enum Direction { NONE, UP, DOWN };
  long bound = count;
  long probe = count == 1 ? 1 : count / 2;
  long previous = probe;
  Direction last_move = NONE;
  long last_offset = -1;
  IndexEntry entry{};

  for (;;) {
    const long offset = (probe - 1) * INDEX_ENTRY;
    if (probe < 1 || probe > count || offset == last_offset) break;
    last_offset = offset;
    if (!read_index_entry(f, offset, &entry)) break;

    const int order = name_compare(wanted, entry.name, compared);
    if (order == 0) {
      if (kind == 1) {
        close_file(f);
        return entry.number;
      }
      long first = offset;
      IndexEntry before{};
      while (first >= INDEX_ENTRY && read_index_entry(f, first - INDEX_ENTRY, &before) &&
             name_compare(wanted, before.name, compared) == 0) {
        first -= INDEX_ENTRY;
      }
      close_file(f);
      return static_cast<int32_t>(first);
    }

    const Direction move = order > 0 ? UP : DOWN;
    long next = 0;
    if (move == UP && last_move == DOWN) {
      bound = previous;
      next = probe + (previous - probe) / 2;
    } else if (move == DOWN && last_move == UP) {
      bound = previous;
      next = previous + (probe - previous) / 2;
    } else if (move == UP) {
      long step = (bound - probe) / 2;
      if (step < 1) step = 1;
      next = probe + step;
    } else {
      next = probe / 2;
    }
    previous = probe;
    last_move = move;
    probe = next;
  }
  close_file(f);
  return -1;
}
