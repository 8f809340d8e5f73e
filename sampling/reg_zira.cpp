// Following the target under the debugger (reg_zira.h).
#include "sampling/reg_zira.h"

#include "base/log_file.h"
#include "base/settings.h"
#include "base/target.h"
#include "results/displaying.h"
#include "sampling/stacks.h"
#include "sampling/thread_stack.h"
#include "sampling/sample_weight.h"
#include "sampling/unwind.h"

CWatchImage* regdrag_images[IMAGES_MAX];
int32_t regdrag_images_num = 0;
uint32_t regdrag_thread_ids[THREADS_MAX];
HANDLE regdrag_thread_handles[THREADS_MAX];
uint8_t regdrag_is_thread_cell_in_use[THREADS_MAX];
int32_t regdrag_threads_num = 0;
int32_t regdrag_processes_num = 0;
uint32_t regdrag_exception_address = 0;
int32_t regdrag_exception_repetitions = 0;
int32_t regdrag_exception_events = 0;
int64_t regdrag_hits_inside = 0;
int64_t regdrag_hits_outside = 0;
int64_t regdrag_total_hits = 0;
int64_t regdrag_ticks_taken = 0;
int64_t regdrag_reads_taken = 0;
int64_t regdrag_reads_late = 0;
int64_t regdrag_reads_late_intervals = 0;
int32_t regdrag_registering_time_ms = 0;
bool regdrag_context_warning_shown = false;
bool regdrag_target_refused = false;

// The names of the event kinds that have one, by their codes.
static const char* const REGZIRA_EVENT_NAMES[] = {
    NULL,
    NULL,
    "CREATE_THREAD_DEBUG_EVENT",
    "CREATE_PROCESS_DEBUG_EVENT",
    "EXIT_THREAD_DEBUG_EVENT",
    "EXIT_PROCESS_DEBUG_EVENT",
    "LOAD_DLL_DEBUG_EVENT",
    "UNLOAD_DLL_DEBUG_EVENT",
    "OUTPUT_DEBUG_STRING_EVENT",
    "RIP_EVENT",
};
static const DWORD REGZIRA_EVENT_NAMES_NUM = sizeof REGZIRA_EVENT_NAMES / sizeof REGZIRA_EVENT_NAMES[0];

static uint32_t RegZira_Address(const void* pointer)
{
    return (uint32_t)(uintptr_t)pointer;
}

static void RegZira_LogKind(const DEBUG_EVENT* event)
{
    DWORD code = event->dwDebugEventCode;
    if (code == EXCEPTION_DEBUG_EVENT)
        LogFile_Printf("----- Exception debug event at %08x. -----\n",
                       RegZira_Address(event->u.Exception.ExceptionRecord.ExceptionAddress));
    else if (code < REGZIRA_EVENT_NAMES_NUM && REGZIRA_EVENT_NAMES[code])
        LogFile_Printf("Debug event :  \"%s\"\n", REGZIRA_EVENT_NAMES[code]);
}

// The Windows-on-Windows breakpoint, which the system raises for a debugger as it does the usual one.
static const DWORD REGZIRA_STATUS_WX86_BREAKPOINT = 0x4000001F;

// The processes whose loader has not raised its breakpoint yet: the first breakpoint of each is
// the one the system raises for the debugger, every later one the program's own. More processes
// than a run ever has at once; when full, the oldest is let go.
static const int REGZIRA_PROCESSES_MAX = 64;
static DWORD regzira_loader_pending[REGZIRA_PROCESSES_MAX];
static int regzira_loader_pending_num = 0;

static void RegZira_ForgetProcess(int ix)
{
    regzira_loader_pending_num--;
    for (; ix < regzira_loader_pending_num; ix++)
        regzira_loader_pending[ix] = regzira_loader_pending[ix + 1];
}

static void RegZira_AwaitLoaderBreakpoint(DWORD process_id)
{
    if (regzira_loader_pending_num == REGZIRA_PROCESSES_MAX)
        RegZira_ForgetProcess(0);
    regzira_loader_pending[regzira_loader_pending_num++] = process_id;
}

// True once per process: at its first breakpoint, or at its end without one.
static bool RegZira_TakeLoaderBreakpoint(DWORD process_id)
{
    for (int ix = 0; ix < regzira_loader_pending_num; ix++) {
        if (regzira_loader_pending[ix] == process_id) {
            RegZira_ForgetProcess(ix);
            return true;
        }
    }
    return false;
}

// The breakpoints the system raises for the debugger go on as handled. Every other exception,
// the program's own breakpoints included, goes back unhandled, so that the process's own handlers
// see it, and one that nobody handles comes back for its second chance and then ends the process,
// as it would without a debugger.
static DWORD RegZira_ExceptionStatus(const EXCEPTION_DEBUG_INFO* exception, bool is_loaders)
{
    DWORD code = exception->ExceptionRecord.ExceptionCode;
    bool systems = code == REGZIRA_STATUS_WX86_BREAKPOINT || (code == EXCEPTION_BREAKPOINT && is_loaders);
    return systems && exception->dwFirstChance ? DBG_CONTINUE : DBG_EXCEPTION_NOT_HANDLED;
}

DWORD RegZira_ContinueStatus(const DEBUG_EVENT* event)
{
    if (event->dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT)
        RegZira_AwaitLoaderBreakpoint(event->dwProcessId);
    if (event->dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
        RegZira_TakeLoaderBreakpoint(event->dwProcessId);
    if (event->dwDebugEventCode != EXCEPTION_DEBUG_EVENT)
        return DBG_CONTINUE;
    const EXCEPTION_DEBUG_INFO* exception = &event->u.Exception;
    bool is_loaders = exception->ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT &&
                      exception->dwFirstChance && RegZira_TakeLoaderBreakpoint(event->dwProcessId);
    return RegZira_ExceptionStatus(exception, is_loaders);
}

// An event passed over quietly goes on without its line.
static bool RegZira_ContinueLogged(const DEBUG_EVENT* event, bool logged)
{
    if (!ContinueDebugEvent(event->dwProcessId, event->dwThreadId, RegZira_ContinueStatus(event))) {
        LogFile_Printf("----- Can't continue debug event for the process. -----\n\n");
        return false;
    }
    if (logged)
        LogFile_Printf("Continue debug event.\n\n");
    return true;
}

static bool RegZira_Continue(const DEBUG_EVENT* event)
{
    return RegZira_ContinueLogged(event, true);
}

// The debugger owns the image file handles that these events deliver.
static void RegZira_CloseFile(HANDLE file)
{
    if (file && file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

// A process that the target started: it is not profiled, so its events only pass through, its
// exceptions going back to it as the target's do.
static bool RegZira_ChildEvent(const DEBUG_EVENT* event)
{
    RegZira_LogKind(event);
    if (event->dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT)
        RegZira_CloseFile(event->u.CreateProcessInfo.hFile);
    else if (event->dwDebugEventCode == LOAD_DLL_DEBUG_EVENT)
        RegZira_CloseFile(event->u.LoadDll.hFile);
    return RegZira_Continue(event);
}

void RegZira_PrintExceptionRepetitions()
{
    if (regdrag_exception_repetitions > 1)
        LogFile_Printf("Exceptions at %08x repetion count is %d.\n\n", regdrag_exception_address,
                       regdrag_exception_repetitions);
}

// An unloaded DLL's record holds no address any more.
int RegZira_FindImage(uint32_t address)
{
    for (int i = 0; i < regdrag_images_num; i++) {
        if (regdrag_images[i]->IsInside(address) && !regdrag_images[i]->is_unloaded)
            return i;
    }
    return -1;
}

// Where a new exception address lies; false when the settings say to stop there.
static bool RegZira_ExceptionPlace(uint32_t address)
{
    int image_ix = RegZira_FindImage(address);
    if (image_ix >= 0) {
        CWatchImage* image = regdrag_images[image_ix];
        image->Exception(address);
        Displaying_FunctionLine(image, address - image->image_base);
        if (settings_break_on_exception_inside_process) {
            LogFile_Printf("Breaking on exception inside process.\n\n");
            return false;
        }
    } else if (settings_break_on_exception_outside_process) {
        LogFile_Printf("Breaking on exception outside process.\n\n");
        return false;
    }
    return true;
}

// A fault that the target handles by running the instruction again comes back as a run of events
// at one address, summarised by the repetition count and ended by the limit. An exception's second
// chance means the target has not handled it and is about to end.
static bool RegZira_Exception(const EXCEPTION_DEBUG_INFO* exception)
{
    uint32_t address = RegZira_Address(exception->ExceptionRecord.ExceptionAddress);
    regdrag_exception_events++;
    if (!exception->dwFirstChance)
        LogFile_Printf("----- Second chance :  the target has not handled exception %08x. -----\n",
                       (unsigned)exception->ExceptionRecord.ExceptionCode);
    if (address == regdrag_exception_address) {
        regdrag_exception_repetitions++;
    } else {
        RegZira_PrintExceptionRepetitions();
        regdrag_exception_repetitions = 1;
        regdrag_exception_address = address;
        if (!RegZira_ExceptionPlace(address))
            return false;
    }
    if (settings_exception_events_max && regdrag_exception_events >= settings_exception_events_max) {
        if (!Settings_IsGiven(&settings_exception_events_max)) {
            if (regdrag_exception_events == settings_exception_events_max)
                LogFile_Printf("----- \"exception_events_max\" (%08x) reached :  later exceptions go back to the "
                               "target without being counted or logged. -----\n\n",
                               settings_exception_events_max);
            return true;
        }
        LogFile_Printf("\"exception_events_max\" (%08x) reached\n\n", settings_exception_events_max);
        return false;
    }
    return true;
}

// The limit ends a run only when the command line set it. At its default it guards the log
// against a target that raises exception after exception (every throw of a C++ program can be
// one): past it, the first chances pass without a line, and a second chance, after which the
// target ends, is still told.
static bool RegZira_IsPassedOver(const DEBUG_EVENT* event)
{
    return event->dwDebugEventCode == EXCEPTION_DEBUG_EVENT && event->u.Exception.dwFirstChance &&
           settings_exception_events_max > 0 && regdrag_exception_events >= settings_exception_events_max &&
           !Settings_IsGiven(&settings_exception_events_max);
}

static void RegZira_FillCell(int cell, DWORD thread_id, HANDLE thread, bool in_use)
{
    regdrag_thread_ids[cell] = thread_id;
    regdrag_thread_handles[cell] = thread;
    regdrag_is_thread_cell_in_use[cell] = in_use;
}

static int RegZira_LowestFreeCell()
{
    int cell = 0;
    while (cell < THREADS_MAX && regdrag_is_thread_cell_in_use[cell])
        cell++;
    return cell;
}

// The threads the table had no cell for: they are not sampled, but their handles are this
// program's to close when they end. Each report tells how many there were.
int32_t regdrag_threads_passed_over = 0;
static uint32_t regzira_passed_over_ids[THREADS_MAX];
static HANDLE regzira_passed_over_handles[THREADS_MAX];
static int regzira_passed_over_num = 0;

// The first thread without a cell is told as it comes, the others only by their number.
static void RegZira_PassOverThread(const DEBUG_EVENT* event)
{
    if (!regdrag_threads_passed_over++)
        LogFile_Printf("----- CREATE_THREAD_DEBUG_EVENT :  THREADS_MAX (%d) reached, skipping. -----\n",
                       THREADS_MAX);
    if (regzira_passed_over_num == THREADS_MAX)
        return;
    regzira_passed_over_ids[regzira_passed_over_num] = event->dwThreadId;
    regzira_passed_over_handles[regzira_passed_over_num++] = event->u.CreateThread.hThread;
}

static HANDLE RegZira_ForgetPassedOverThread(DWORD thread_id)
{
    for (int i = 0; i < regzira_passed_over_num; i++) {
        if (regzira_passed_over_ids[i] == thread_id) {
            HANDLE thread = regzira_passed_over_handles[i];
            regzira_passed_over_num--;
            regzira_passed_over_ids[i] = regzira_passed_over_ids[regzira_passed_over_num];
            regzira_passed_over_handles[i] = regzira_passed_over_handles[regzira_passed_over_num];
            return thread;
        }
    }
    return NULL;
}

void RegZira_PrintThreadsPassedOver()
{
    if (regdrag_threads_passed_over)
        LogFile_Printf("----- THREADS_MAX (%d) reached :  %d threads were not sampled. -----\n\n", THREADS_MAX,
                       regdrag_threads_passed_over);
}

static void RegZira_TakeThreadCell(const DEBUG_EVENT* event)
{
    int thread_ix = settings_reusing_thread_pointers ? RegZira_LowestFreeCell() : regdrag_threads_num;
    if (thread_ix >= THREADS_MAX) {
        RegZira_PassOverThread(event);
        return;
    }
    if (thread_ix >= regdrag_threads_num)
        regdrag_threads_num = thread_ix + 1;
    AssertCheck(!regdrag_is_thread_cell_in_use[thread_ix], "! regdrag_is_thread_cell_in_use[thread_ix]",
                "reg_zira", 377);
    RegZira_FillCell(thread_ix, event->dwThreadId, event->u.CreateThread.hThread, true);
}

// Returns the handle the cell held, none when the thread was not in the table.
static HANDLE RegZira_FreeThreadCell(DWORD thread_id)
{
    for (int cell = 0; cell < THREADS_MAX; cell++) {
        if (regdrag_is_thread_cell_in_use[cell] && regdrag_thread_ids[cell] == thread_id) {
            HANDLE thread = regdrag_thread_handles[cell];
            RegZira_FillCell(cell, 0, NULL, false);
            return thread;
        }
    }
    HANDLE passed_over = RegZira_ForgetPassedOverThread(thread_id);
    if (passed_over)
        return passed_over;
    LogFile_Printf("----- \"EXIT_THREAD_DEBUG_EVENT\" :  thread with id %08x has not been found in array -----\n",
                   (unsigned)thread_id);
    return NULL;
}

// Windows closes the handle of an exited thread while its exit event is continued; Wine leaves it
// open, so a target that starts thread after thread would fill this program's handle table. The
// handle still names the exited thread only where the platform has left it open.
static bool RegZira_ThreadExit(const DEBUG_EVENT* event)
{
    HANDLE thread = RegZira_FreeThreadCell(event->dwThreadId);
    ThreadStack_ForgetThread(thread);
    if (!RegZira_Continue(event))
        return false;
    if (thread && GetThreadId(thread) == event->dwThreadId)
        CloseHandle(thread);
    return true;
}

static void RegZira_TakeMainThread(const DEBUG_EVENT* event)
{
    regdrag_processes_num++;
    AssertCheck(!regdrag_threads_num, "! regdrag_threads_num", "reg_zira", 414);
    RegZira_FillCell(regdrag_threads_num, event->dwThreadId, event->u.CreateProcessInfo.hThread, true);
    regdrag_threads_num++;
}

static void RegZira_LogBase(const void* base)
{
    LogFile_Printf("\"base of image\" is %08x\n", RegZira_Address(base));
}

// The record joins the table whatever its initialisation answered; the image file is not needed
// once the record has read it.
static bool RegZira_AddImage(bool is_main_exe, HANDLE file, uint32_t base)
{
    if (regdrag_images_num >= IMAGES_MAX) {
        LogFile_Printf("----- RegZira_DebugEvent  () :  'IMAGES_MAX' hit. -----\n\n");
        RegZira_CloseFile(file);
        return false;
    }
    CWatchImage* image = new CWatchImage();
    bool initialised = image->Init(is_main_exe, file, base);
    RegZira_CloseFile(file);
    regdrag_images[regdrag_images_num++] = image;
    if (!initialised) {
        LogFile_Printf("Aborting by user request.\n");
        return false;
    }
    return true;
}

// A DLL loaded again where it lay before, from the same file, is the module it was: its record
// takes the hits again, and a program that loads and unloads one DLL over and over keeps one record.
static bool RegZira_TakeBackImage(HANDLE file, uint32_t base)
{
    for (int i = 0; i < regdrag_images_num; i++) {
        CWatchImage* image = regdrag_images[i];
        if (image->is_unloaded && image->image_base == base && image->IsSameModule(file, base)) {
            image->is_unloaded = false;
            LogFile_Printf("----- Loaded again :  dll \"%S\" takes back its record. -----\n", image->FileName());
            image->ReloadDebugInformation(file);
            RegZira_CloseFile(file);
            return true;
        }
    }
    return false;
}

static bool RegZira_LoadDll(HANDLE file, uint32_t base)
{
    return RegZira_TakeBackImage(file, base) || RegZira_AddImage(false, file, base);
}

// The record of an unloaded DLL keeps its counts for the report but takes no more hits: whatever is
// loaded at its place later is another module.
static void RegZira_UnloadDll(uint32_t base)
{
    for (int i = 0; i < regdrag_images_num; i++) {
        CWatchImage* image = regdrag_images[i];
        if (!image->is_main_exe && !image->is_unloaded && image->image_size && image->image_base == base) {
            image->is_unloaded = true;
            image->UnloadDebugInformation();
            // Another module may come to the same addresses: what was learnt of the code is not its.
            Unwind_ForgetCode();
            return;
        }
    }
}

// Only a 32-bit x86 program can be followed: the addresses of any other do not fit the tables,
// and a report of it would say nothing true. The run ends without one.
static bool RegZira_IsProgramToFollow(HANDLE file)
{
    if (!ImageHelp_IsForeignImage(file))
        return true;
    LogFile_Printf("----- \"%s\" is not a 32-bit x86 program; only 32-bit programs can be profiled. -----\n",
                   regdrag_process_executable_path);
    regdrag_target_refused = true;
    RegZira_CloseFile(file);
    return false;
}

static bool RegZira_ProcessCreated(const DEBUG_EVENT* event)
{
    const CREATE_PROCESS_DEBUG_INFO* info = &event->u.CreateProcessInfo;
    RegZira_LogBase(info->lpBaseOfImage);
    RegZira_TakeMainThread(event);
    return RegZira_IsProgramToFollow(info->hFile) && RegZira_AddImage(true, info->hFile, RegZira_Address(info->lpBaseOfImage));
}

// The target's own events; false ends the run, and only a failed continue has continued nothing.
static bool RegZira_TargetEvent(const DEBUG_EVENT* event)
{
    if (RegZira_IsPassedOver(event))
        return RegZira_ContinueLogged(event, false);
    RegZira_LogKind(event);
    switch (event->dwDebugEventCode) {
    case EXCEPTION_DEBUG_EVENT:
        if (!RegZira_Exception(&event->u.Exception))
            return false;
        break;
    case CREATE_THREAD_DEBUG_EVENT:
        RegZira_TakeThreadCell(event);
        break;
    case CREATE_PROCESS_DEBUG_EVENT:
        if (!RegZira_ProcessCreated(event))
            return false;
        break;
    case EXIT_THREAD_DEBUG_EVENT:
        return RegZira_ThreadExit(event);
    case EXIT_PROCESS_DEBUG_EVENT:
        regdrag_processes_num--;
        RegZira_FillCell(0, 0, NULL, false);
        return false;
    case LOAD_DLL_DEBUG_EVENT:
        RegZira_LogBase(event->u.LoadDll.lpBaseOfDll);
        if (!RegZira_LoadDll(event->u.LoadDll.hFile, RegZira_Address(event->u.LoadDll.lpBaseOfDll)))
            return false;
        break;
    case UNLOAD_DLL_DEBUG_EVENT:
        RegZira_UnloadDll(RegZira_Address(event->u.UnloadDll.lpBaseOfDll));
        break;
    }
    return RegZira_Continue(event);
}

// The target is the process the driver created; every other process the debugger hears of was
// started by it.
bool RegZira_DebugEvent(const DEBUG_EVENT* event)
{
    if (event->dwProcessId != regdrag_process_id)
        return RegZira_ChildEvent(event);
    return RegZira_TargetEvent(event);
}

static int64_t RegZira_PerformanceClockUs()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // In two parts, so that a counter of many days does not overflow on its way to microseconds.
    return now.QuadPart / frequency.QuadPart * 1000000 + now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

int64_t (*regdrag_read_clock_us)() = RegZira_PerformanceClockUs;

void RegZira_ClearCounters()
{
    regdrag_hits_inside = 0;
    regdrag_hits_outside = 0;
    regdrag_total_hits = 0;
    regdrag_ticks_taken = 0;
    regdrag_reads_taken = 0;
    regdrag_reads_late = 0;
    regdrag_reads_late_intervals = 0;
}

// The weight of the ticks: a tick stands for the intervals since the tick before it, and so does
// every read it took.
static CSampleWeight regzira_tick_weight;

void RegZira_StopWeights()
{
    regzira_tick_weight.Stop();
}

static int64_t RegZira_IntervalUs()
{
    return (int64_t)Settings_WaitMilliseconds(settings_sleep_time__register) * 1000;
}

// The reads of one tick, kept until the tick's weight is known: the sampled addresses and, with
// callers asked for, their chains.
static uint32_t regzira_read_addresses[THREADS_MAX];
static UnwindChain regzira_read_chains[THREADS_MAX];
static int32_t regzira_reads_num = 0;

// The control registers are the smallest set that holds the instruction pointer. With callers
// asked for, the thread is held for its stack too.
static bool RegZira_ReadInstructionPointer(HANDLE thread, uint32_t* address, UnwindChain* chain)
{
    if (settings_callers)
        return ThreadStack_SampleCallers(thread, address, chain);
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(thread, &context))
        return false;
    *address = context.Eip;
    return true;
}

bool RegZira_RegisterPoint_InThread(int cell)
{
    uint32_t address = 0;
    if (regzira_reads_num >= THREADS_MAX ||
        !RegZira_ReadInstructionPointer(regdrag_thread_handles[cell], &address, &regzira_read_chains[regzira_reads_num])) {
        if (!regdrag_context_warning_shown) {
            LogFile_Printf("\n----- Warning (only once showing) in 'RegZira_RegisterPoint_InThread ()' :  can't get "
                           "thread context by thread handle %08x (id %08x) -----\n\n",
                           RegZira_Address(regdrag_thread_handles[cell]), regdrag_thread_ids[cell]);
            regdrag_context_warning_shown = true;
        }
        return false;
    }
    regzira_read_addresses[regzira_reads_num++] = address;
    return true;
}

static void RegZira_ReadThreads()
{
    if (settings_register_from_all_threads) {
        // Cells past regdrag_threads_num have never held a thread.
        for (int cell = 0; cell < regdrag_threads_num; cell++) {
            if (regdrag_is_thread_cell_in_use[cell])
                RegZira_RegisterPoint_InThread(cell);
        }
        return;
    }
    // A cell number outside the table is a cell that holds no thread.
    int cell = settings_register_from_thread_ix;
    if (cell >= 0 && cell < THREADS_MAX && regdrag_is_thread_cell_in_use[cell])
        RegZira_RegisterPoint_InThread(cell);
}

static void RegZira_CountRead(int32_t read, uint32_t weight)
{
    const uint32_t address = regzira_read_addresses[read];
    if (settings_callers)
        ThreadStack_AddCallers(&regzira_read_chains[read], weight);
    int image_ix = RegZira_FindImage(address);
    if (image_ix < 0) {
        regdrag_hits_outside += weight;
    } else {
        regdrag_hits_inside += weight;
        regdrag_images[image_ix]->RegisterPoint(address, weight);
    }
}

// The weight is taken once the tick's reads have ended: under Wine a read of a thread inside a
// blocking call returns only when the call does, and the place it found (the call's stub) is where
// the time went.
void RegZira_RegisterPoint()
{
    regzira_reads_num = 0;
    RegZira_ReadThreads();
    uint32_t weight = regzira_tick_weight.Take(regdrag_read_clock_us(), RegZira_IntervalUs());
    regdrag_ticks_taken++;
    regdrag_total_hits += weight;
    regdrag_reads_taken += regzira_reads_num;
    if (weight > 1) {
        regdrag_reads_late += regzira_reads_num;
        regdrag_reads_late_intervals += (int64_t)weight * regzira_reads_num;
    }
    for (int32_t read = 0; read < regzira_reads_num; read++)
        RegZira_CountRead(read, weight);
}

// The main thread is held while the report reads the counters, and let go on every path.
bool RegZira_WriteResults()
{
    LogFile_Printf("\n");
    bool hold = regdrag_processes_num != 0;
    if (hold && SuspendThread(regdrag_main_thread_handle) == (DWORD)-1)
        LogFile_Printf("\n----- 'RegZira_WriteResults ()' :  The thread suspend is unsuccessful. -----\n\n");
    RegZira_PrintExceptionRepetitions();
    regdrag_exception_repetitions = 0;
    RegZira_PrintThreadsPassedOver();
    Image_PrintMemoryTotal();
    Displaying_Results();
    if (settings_callers)
        ThreadStack_WriteStacks();
    if (hold && ResumeThread(regdrag_main_thread_handle) == (DWORD)-1)
        LogFile_Printf("\n----- 'RegZira_WriteResults ()' :  The thread resume is unsuccessful. -----\n\n");
    return true;
}
