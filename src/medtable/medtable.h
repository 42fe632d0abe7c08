// Medication table and name indexes.
#pragma once

#include <cstdint>

struct MedtableState {
  char name1[41];
  char name2[41];
};
extern MedtableState medtable_state;
void medtable_reset();

// Reads record n of the medication table; leaves its names in the name
// buffers. Returns the field chosen by mode (1, 2, 3), the mode itself for
// other modes, or 0 on failure (mode 2 then reports error code 6 at once).
int16_t read_medication(int32_t n, int16_t mode);

// Looks a key up in a name index. Kind 1: brand index, all 40 characters,
// returns the medication number. Kinds 2 (generic) and 3 (brand): the first
// `length` characters, returns the byte offset of the first matching entry.
// -1 not found, -2 index cannot be opened.
int32_t find_name(const char* key, int16_t kind, int16_t length);
