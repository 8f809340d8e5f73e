// The settings as a test found them: every variable of the settings table, and whether the command
// line gave it, is kept when the object is made and put back when it ends, so that a test (or a
// fixture holding one) leaves the settings as they were, whatever it set or parsed.
#pragma once

#include <stdint.h>

#include "base/settings.h"

class CQbSettings {
public:
    CQbSettings();
    ~CQbSettings();
    CQbSettings(const CQbSettings&) = delete;
    CQbSettings& operator=(const CQbSettings&) = delete;

private:
    // Room for the largest variable of a row: a double or a text's pointer.
    uint8_t kept[SETTINGS_ROWS_MAX][8];
    uint8_t kept_given[SETTINGS_ROWS_MAX];
};
