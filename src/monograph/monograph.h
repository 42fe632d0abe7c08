// Monograph file and monograph screen.
#pragma once

#include <cstdint>

void show_monograph(int32_t offset);
