// Category menus and the category scan.
#pragma once

#include <cstdint>

void run_category_menu();
int16_t run_sedatives_menu();
int16_t run_tranquilizers_menu();
int16_t category_menu_key(int16_t count);
void show_category_scan(int16_t category);
