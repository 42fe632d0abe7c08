#include "monograph/monograph.h"

void show_monograph(int32_t) {}
