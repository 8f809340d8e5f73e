// The settings as a test found them (qb_settings.h).
#include "tests/support/qb_settings.h"

#include <string.h>

// The bytes of a row's variable, by its type code; aliases share a variable, which is kept twice.
static size_t QbSettings_Size(const SettingsRow& row)
{
    switch (row.type) {
    case SETTINGS_TYPE_FLAG:
        return sizeof(uint8_t);
    case SETTINGS_TYPE_INT:
    case SETTINGS_TYPE_COUNT:
    case SETTINGS_TYPE_INT5:
    case SETTINGS_TYPE_ZERO:
        return sizeof(int32_t);
    case SETTINGS_TYPE_DOUBLE:
        return sizeof(double);
    case SETTINGS_TYPE_TEXT:
        return sizeof(char*);
    }
    return 0;
}

CQbSettings::CQbSettings()
{
    memcpy(kept_given, settings_given, sizeof kept_given);
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++)
        if (settings_table[row].variable)
            memcpy(kept[row], settings_table[row].variable, QbSettings_Size(settings_table[row]));
}

CQbSettings::~CQbSettings()
{
    memcpy(settings_given, kept_given, sizeof kept_given);
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++)
        if (settings_table[row].variable)
            memcpy(settings_table[row].variable, kept[row], QbSettings_Size(settings_table[row]));
}
