#include "category/category.h"

void run_category_menu() {}
int16_t run_sedatives_menu() { return 0; }
int16_t run_tranquilizers_menu() { return 0; }
int16_t category_menu_key(int16_t) { return 0; }
void show_category_scan(int16_t) {}
