#include "maker/maker.h"

void show_manufacturer_scan(int16_t) {}
void run_manufacturers() {}
void show_manufacturer_record(int32_t, int16_t) {}
void show_visual_id(int32_t) {}
