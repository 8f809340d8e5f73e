// STUB: replaced by the registering loop.
#include "control/reg_zira_loop.h"

#include "sampling/reg_zira.h"

int32_t regdrag_mode = REGDRAG_MODE_PAUSE;
int32_t regdrag_registering_time_ms = 0;
std::atomic<bool> request_quit{false};
std::atomic<bool> request_register{false};
std::atomic<bool> request_pause{false};
std::atomic<bool> request_write{false};
std::atomic<bool> request_finish{false};
std::atomic<bool> request_clear{false};
hotkey_info regdrag_hotkeys[REGDRAG_HOTKEYS_MAX];

void RegZira_InitHotKeys() {}

bool RegZira_Loop()
{
    DEBUG_EVENT event;
    for (;;) {
        if (WaitForDebugEvent(&event, 100) && !RegZira_DebugEvent(&event))
            return false;
    }
}
