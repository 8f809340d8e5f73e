// The settings table and its defaults (settings.h).
#include "base/settings.h"

#include <stddef.h>

// The tray icon is shown by default; the switch nsti turns it off.
int32_t settings_nsti = 1;
double settings_time_period__initializing = 2.0;
double settings_time_period__registering = 20.0;
double settings_time_period__finishing = 5.0;
double settings_sleep_time__wait = 0.1;
double settings_sleep_time__register = 0.001;
uint8_t settings_use_timers = 0;
uint8_t settings_write_pauses = 1;
uint8_t settings_clear_pauses = 1;
uint8_t settings_register_from_all_threads = 0;
uint8_t settings_reusing_thread_pointers = 0;
char* settings_dir_watcher_working = NULL;
char* settings_dir_proc_exe = NULL;
char* settings_dir_proc_working = NULL;
int32_t settings_points = 25;
int32_t settings_blocks = 25;
int32_t settings_distance_unite = 48;
int32_t settings_functions = 25;
int32_t settings_register_from_thread_ix = 0;
int32_t settings_break_on_exception_inside_process = 0;
int32_t settings_break_on_exception_outside_process = 0;
int32_t settings_events_resets_timer = 1;
int32_t settings_exception_events_max = 100;
uint8_t settings_read_map_main_exe = 1;
uint8_t settings_read_map_loaded_dlls = 1;
// Off: a module whose map is not read keeps no names, as the report has always shown it.
uint8_t settings_names_without_maps = 0;
// Off: a tick reads the instruction pointer only, and no stacks are kept or written.
uint8_t settings_callers = 0;
// Off: every question and every error waits in a box for someone to answer it.
uint8_t settings_unattended = 0;
// Off: a module without a map asks whether to skip it, as every missing map does.
uint8_t settings_maps_where_present = 0;
// Absent: log.txt in the program's own folder.
char* settings_log = NULL;
// Off: a run stopped from outside ends its target, as every run's end does.
uint8_t settings_detach_on_stop = 0;
// Off: names come from maps (and exports) only, and the report has no source lines.
uint8_t settings_debug_info = 0;

SettingsRow settings_table[SETTINGS_ROWS_MAX] = {
    {"notype", SETTINGS_TYPE_NOTYPE, NULL},
    {"nsti", SETTINGS_TYPE_ZERO, &settings_nsti},
    {"time_period__initializing", SETTINGS_TYPE_DOUBLE, &settings_time_period__initializing},
    {"delay", SETTINGS_TYPE_DOUBLE, &settings_time_period__initializing},
    {"time_period__registering", SETTINGS_TYPE_DOUBLE, &settings_time_period__registering},
    {"working", SETTINGS_TYPE_DOUBLE, &settings_time_period__registering},
    {"time_period__finishing", SETTINGS_TYPE_DOUBLE, &settings_time_period__finishing},
    {"sleep_time__wait", SETTINGS_TYPE_DOUBLE, &settings_sleep_time__wait},
    {"sleep_time__register", SETTINGS_TYPE_DOUBLE, &settings_sleep_time__register},
    {"sleep", SETTINGS_TYPE_DOUBLE, &settings_sleep_time__register},
    {"use_timers", SETTINGS_TYPE_FLAG, &settings_use_timers},
    {"write_pauses", SETTINGS_TYPE_FLAG, &settings_write_pauses},
    {"clear_pauses", SETTINGS_TYPE_FLAG, &settings_clear_pauses},
    {"register_from_all_threads", SETTINGS_TYPE_FLAG, &settings_register_from_all_threads},
    {"reusing_thread_pointers", SETTINGS_TYPE_FLAG, &settings_reusing_thread_pointers},
    {"dir_watcher_working", SETTINGS_TYPE_TEXT, &settings_dir_watcher_working},
    {"dir_proc_exe", SETTINGS_TYPE_TEXT, &settings_dir_proc_exe},
    {"dir_proc_working", SETTINGS_TYPE_TEXT, &settings_dir_proc_working},
    {"points", SETTINGS_TYPE_COUNT, &settings_points},
    {"blocks", SETTINGS_TYPE_COUNT, &settings_blocks},
    {"distance_unite", SETTINGS_TYPE_COUNT, &settings_distance_unite},
    {"functions", SETTINGS_TYPE_COUNT, &settings_functions},
    {"register_from_thread_ix", SETTINGS_TYPE_COUNT, &settings_register_from_thread_ix},
    {"break_on_exception_inside_process", SETTINGS_TYPE_INT, &settings_break_on_exception_inside_process},
    {"break_on_exception_outside_process", SETTINGS_TYPE_INT, &settings_break_on_exception_outside_process},
    {"events_resets_timer", SETTINGS_TYPE_INT, &settings_events_resets_timer},
    {"exception_events_max", SETTINGS_TYPE_INT, &settings_exception_events_max},
    {"read_map_main_exe", SETTINGS_TYPE_FLAG, &settings_read_map_main_exe},
    {"read_map_loaded_dlls", SETTINGS_TYPE_FLAG, &settings_read_map_loaded_dlls},
    {"names_without_maps", SETTINGS_TYPE_FLAG, &settings_names_without_maps},
    {"callers", SETTINGS_TYPE_FLAG, &settings_callers},
    {"unattended", SETTINGS_TYPE_FLAG, &settings_unattended},
    {"maps_where_present", SETTINGS_TYPE_FLAG, &settings_maps_where_present},
    {"log", SETTINGS_TYPE_TEXT, &settings_log},
    {"detach_on_stop", SETTINGS_TYPE_FLAG, &settings_detach_on_stop},
    {"debug_info", SETTINGS_TYPE_FLAG, &settings_debug_info},
};

uint8_t settings_given[SETTINGS_ROWS_MAX];

void Settings_MarkGiven(const void* variable)
{
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++)
        if (settings_table[row].variable == variable)
            settings_given[row] = 1;
}

bool Settings_IsGiven(const void* variable)
{
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++)
        if (settings_table[row].variable == variable && settings_given[row])
            return true;
    return false;
}

uint32_t Settings_WaitMilliseconds(double seconds)
{
    static const double WAIT_MIN_S = 0.001;
    // INFINITE is 0xFFFFFFFF: a wait from the settings stays just below it.
    static const uint32_t WAIT_MAX_MS = 0xFFFFFFFE;
    // Not a number, or below the least wait, is the least wait.
    if (!(seconds >= WAIT_MIN_S))
        seconds = WAIT_MIN_S;
    double milliseconds = seconds * 1000;
    return milliseconds >= (double)WAIT_MAX_MS ? WAIT_MAX_MS : (uint32_t)milliseconds;
}
