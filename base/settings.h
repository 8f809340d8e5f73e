// The settings table: every option of the program, its key on the command line, its type code and
// the variable it sets, with the built-in defaults. The command line is the only configuration.
#pragma once

#include <stdint.h>

// Type codes of the table.
const int SETTINGS_TYPE_NOTYPE = 0;  // no variable; accepted with a warning
const int SETTINGS_TYPE_FLAG = 1;    // "%i", 8-bit flag: nonzero gives 1
const int SETTINGS_TYPE_INT = 2;     // "%i", 32-bit signed
const int SETTINGS_TYPE_COUNT = 3;   // "%i", as SETTINGS_TYPE_INT
const int SETTINGS_TYPE_DOUBLE = 4;  // "%lf", 64-bit floating point
const int SETTINGS_TYPE_INT5 = 5;    // "%i", as SETTINGS_TYPE_INT (no row uses it)
const int SETTINGS_TYPE_TEXT = 6;    // a newly allocated copy of the value text
const int SETTINGS_TYPE_ZERO = 7;    // no value: the 32-bit variable is set to 0

const int SETTINGS_KEY_MAX = 100;
const int SETTINGS_ROWS_MAX = 36;

struct SettingsRow {
    char key[SETTINGS_KEY_MAX];
    int32_t type;
    void* variable;
};

extern SettingsRow settings_table[SETTINGS_ROWS_MAX];
// The rows whose switch the command line held: a default and the same value typed are told apart.
extern uint8_t settings_given[SETTINGS_ROWS_MAX];

// Marks the rows of the variable (all of its aliases) as given.
void Settings_MarkGiven(const void* variable);
// Whether the command line gave the variable, through any of its keys.
bool Settings_IsGiven(const void* variable);

extern int32_t settings_nsti;  // tray-icon enable flag
extern double settings_time_period__initializing;
extern double settings_time_period__registering;
extern double settings_time_period__finishing;
extern double settings_sleep_time__wait;
extern double settings_sleep_time__register;
extern uint8_t settings_use_timers;
extern uint8_t settings_write_pauses;
extern uint8_t settings_clear_pauses;
extern uint8_t settings_register_from_all_threads;
extern uint8_t settings_reusing_thread_pointers;
extern char* settings_dir_watcher_working;
extern char* settings_dir_proc_exe;
extern char* settings_dir_proc_working;
extern int32_t settings_points;
extern int32_t settings_blocks;
extern int32_t settings_distance_unite;
extern int32_t settings_functions;
extern int32_t settings_register_from_thread_ix;
extern int32_t settings_break_on_exception_inside_process;
extern int32_t settings_break_on_exception_outside_process;
extern int32_t settings_events_resets_timer;
extern int32_t settings_exception_events_max;
extern uint8_t settings_read_map_main_exe;
extern uint8_t settings_read_map_loaded_dlls;
extern uint8_t settings_names_without_maps;
extern uint8_t settings_callers;
extern uint8_t settings_unattended;
extern uint8_t settings_maps_where_present;
extern char* settings_log;
extern uint8_t settings_detach_on_stop;
extern uint8_t settings_debug_info;

// The wait of a pass of the registering loop for a sleep time of the settings (seconds), in whole
// milliseconds: at least 1, and below INFINITE. The wait of Registering is the sampling interval.
uint32_t Settings_WaitMilliseconds(double seconds);
