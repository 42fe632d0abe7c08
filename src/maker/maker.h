// Manufacturers and visual identification.
#pragma once

#include <cstdint>

void show_manufacturer_scan(int16_t manufacturer);
void run_manufacturers();
void show_manufacturer_record(int32_t number, int16_t mode);
void show_visual_id(int32_t number);
