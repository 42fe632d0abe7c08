// Program shell: start-up, the data drive, the main menu, shutdown, and the
// intro, notice and help screens.
#pragma once

#include <string>

struct ShellState {
  char data_drive = 0;
  int saved_video_mode = 0;
  int run_state = 1;          // 1 running, 2 exit requested
  int current_selection = 1;  // shared by every menu and list
  int highlight_mark = 0;     // 0 = no bar on the screen
  int menu_loop = 0;
  // Directory in which data files are looked up ("" = current directory).
  std::string data_dir;
};
extern ShellState shell_state;
void shell_reset();

// Runs the whole program on the installed kit backend; returns the exit
// status.
int korval_run();

void choose_data_drive();
// The same, for a given working directory path (a DOS path such as
// "A:\KORVAL" in tests); `kor_dat_present` answers whether the monograph file
// opens by its plain name.
void choose_data_drive_from(const char* cwd, bool (*kor_dat_present)());
// Whether the monograph file opens by its plain name (in the data directory).
bool monograph_file_present();

// The one place that turns a plain data file name into the file to open:
// the data drive rule ("b:" before the three relocatable files when the
// data drive is 'A'), then a look-up in the data directory without regard
// to case.
std::string data_file_name(const char* plain_name);
// Only the naming rule, without the directory look-up.
std::string data_file_plain(const char* plain_name);

void main_menu();
void menu_key();

// The commands of main menu entries 1 to 6, in menu order. shell_reset puts
// the program's own commands back; tests may put stand-ins in their place.
constexpr int MENU_COMMANDS = 6;
using MenuCommand = void (*)();
extern MenuCommand menu_commands[MENU_COMMANDS];

void show_intro();
void show_notice();
void show_help();
