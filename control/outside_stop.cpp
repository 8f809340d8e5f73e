// Stopping a run from outside it (outside_stop.h).
#include "control/outside_stop.h"

#include <windows.h>
#include <stdio.h>
#include <stdint.h>

#include "base/console.h"
#include "base/log_file.h"
#include "control/reg_zira_loop.h"

static const uint64_t OUTSIDESTOP_FNV_OFFSET = 14695981039346656037ULL;
static const uint64_t OUTSIDESTOP_FNV_PRIME = 1099511628211ULL;

// Held for the whole run: the name lives as long as a handle to it does.
static HANDLE outsidestop_event = NULL;
static HANDLE outsidestop_wait = NULL;

void OutsideStop_EventName(const char* log_path, char* name, int capacity)
{
    uint64_t hash = OUTSIDESTOP_FNV_OFFSET;
    for (const char* c = log_path; *c; c++) {
        char upper = *c >= 'a' && *c <= 'z' ? (char)(*c - 'a' + 'A') : *c;
        hash = (hash ^ (uint8_t)upper) * OUTSIDESTOP_FNV_PRIME;
    }
    snprintf(name, capacity, "Local\\Quellbrook.stop.%08lx%08lx", (unsigned long)(hash >> 32), (unsigned long)hash);
}

bool OutsideStop_OnConsoleEvent(unsigned long event)
{
    if (event == CTRL_C_EVENT)
        request_stop = REGDRAG_STOP_CTRL_C;
    else if (event == CTRL_BREAK_EVENT)
        request_stop = REGDRAG_STOP_CTRL_BREAK;
    else
        return false;
    return true;
}

// Runs on a thread the system starts for the event; the loop carries the request out.
static BOOL WINAPI OutsideStop_ConsoleHandler(DWORD event)
{
    return OutsideStop_OnConsoleEvent(event);
}

static VOID CALLBACK OutsideStop_Signalled(PVOID, BOOLEAN)
{
    request_stop = REGDRAG_STOP_COMMAND;
}

bool OutsideStop_Listen(const char* log_path)
{
    char name[OUTSIDESTOP_NAME_MAX];
    OutsideStop_EventName(log_path, name, sizeof name);
    outsidestop_event = CreateEventA(NULL, TRUE, FALSE, name);
    if (outsidestop_event && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(outsidestop_event);
        outsidestop_event = NULL;
        return false;
    }
    if (outsidestop_event)
        RegisterWaitForSingleObject(&outsidestop_wait, outsidestop_event, OutsideStop_Signalled, NULL, INFINITE,
                                    WT_EXECUTEONLYONCE);
    // A program started with a new process group has Ctrl+C turned off; the run takes it back.
    SetConsoleCtrlHandler(NULL, FALSE);
    SetConsoleCtrlHandler(OutsideStop_ConsoleHandler, TRUE);
    return true;
}

int OutsideStop_Send(const char* log_path)
{
    char name[OUTSIDESTOP_NAME_MAX];
    OutsideStop_EventName(log_path, name, sizeof name);
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    char line[LOGFILE_PATH_MAX + 128];
    if (!event) {
        snprintf(line, sizeof line, "No run of quellbrook.exe writes \"%s\".\n", log_path);
        Console_Write(true, line);
        return 1;
    }
    SetEvent(event);
    CloseHandle(event);
    snprintf(line, sizeof line, "The run that writes \"%s\" is told to stop; it writes its report and ends.\n",
             log_path);
    Console_Write(false, line);
    return 0;
}
