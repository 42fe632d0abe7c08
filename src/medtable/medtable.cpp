#include "medtable/medtable.h"

MedtableState medtable_state{};
void medtable_reset() { medtable_state = MedtableState{}; }
int16_t read_medication(int32_t, int16_t) { return 0; }
int32_t find_name(const char*, int16_t, int16_t) { return -2; }
