#include "search/search.h"

ScanPage scan_page{};
void search_reset() { scan_page = ScanPage{}; }
int16_t show_scan_list(int16_t, int16_t) { return 0; }
void show_search_title(int16_t) {}
void clear_scan_page() {}
void fill_scan_entry(int, int) {}
int16_t list_key(int16_t) { return 0; }
void brand_search() {}
void name_search(int16_t) {}
void list_all() {}
