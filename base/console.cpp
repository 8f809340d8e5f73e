// The console of whoever started the program (console.h).
#include "base/console.h"

#include <windows.h>
#include <string.h>

static const int CONSOLE_PIECE_MAX = 1024;

// The console's own output, opened once after an attach; none before.
static HANDLE console_output = INVALID_HANDLE_VALUE;

// A handle that the parent gave: a file or a pipe of a script, or a console.
static bool Console_IsUsable(HANDLE handle)
{
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool Console_Attach()
{
    if (Console_IsUsable(GetStdHandle(STD_OUTPUT_HANDLE)) || Console_IsUsable(GetStdHandle(STD_ERROR_HANDLE)))
        return false;
    // Fails when there is no parent console (started from Explorer) or when one is attached
    // already (Wine gives a windowed program its parent's console).
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    console_output = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                 0, NULL);
    return true;
}

static HANDLE Console_Handle(bool to_error)
{
    HANDLE inherited = GetStdHandle(to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (Console_IsUsable(inherited))
        return inherited;
    return console_output;
}

void Console_Write(bool to_error, const char* text)
{
    HANDLE handle = Console_Handle(to_error);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    char piece[2 * CONSOLE_PIECE_MAX];
    size_t length = strlen(text);
    for (size_t done = 0; done < length; done += CONSOLE_PIECE_MAX) {
        DWORD filled = 0;
        for (size_t i = done; i < length && i < done + CONSOLE_PIECE_MAX; i++) {
            if (text[i] == '\n')
                piece[filled++] = '\r';
            piece[filled++] = text[i];
        }
        DWORD written = 0;
        WriteFile(handle, piece, filled, &written, NULL);
    }
}
