// The sampling side of the stack unwinder (thread_stack.h).
#include "sampling/thread_stack.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "base/bounded_copy.h"
#include "base/log_file.h"
#include "base/target.h"
#include "sampling/reg_zira.h"
#include "sampling/stacks.h"

// ThreadBasicInformation of the native thread query; the thread's TEB is its second field.
const ULONG THREADSTACK_BASIC_INFORMATION = 0;
struct ThreadStackBasicInformation {
    LONG exit_status;
    uint32_t teb;
    uint32_t client_process;
    uint32_t client_thread;
    uint32_t affinity_mask;
    LONG priority;
    LONG base_priority;
};
extern "C" LONG NTAPI NtQueryInformationThread(HANDLE thread, ULONG information_class, void* information,
                                               ULONG length, ULONG* returned);
// A 32-bit TEB opens with the thread's NT_TIB: the exception list, then the stack's base.
const uint32_t THREADSTACK_TEB_STACK_BASE = 4;
// ThreadQuerySetWin32StartAddress of the native thread query: where the thread began to run.
const ULONG THREADSTACK_WIN32_START_ADDRESS = 9;

struct ThreadStackBase {
    HANDLE thread;
    uint32_t base;
};
// More than the threads the profiler follows at once; a handle past it is looked up every time.
const int THREADSTACK_THREADS_MAX = 1024;
static ThreadStackBase threadstack_bases[THREADSTACK_THREADS_MAX];
static int32_t threadstack_bases_num = 0;

// The threads that were sampled with their callers, numbered from 1 in the order they were first
// met; a thread keeps its number and its names for the whole run, after its end and across a
// clearing, since the stacks name it when they are written.
struct ThreadStackThread {
    HANDLE thread;  // none once it has ended
    uint32_t id;
    uint32_t start;  // 0 where it could not be asked
};
static ThreadStackThread threadstack_threads[THREADSTACK_THREADS_MAX];
static uint32_t threadstack_threads_num = 0;

static uint8_t threadstack_bytes[THREADSTACK_READ_MAX];
static bool threadstack_resume_warning_shown = false;

static bool ThreadStack_ReadTarget(HANDLE process, uint32_t address, void* buffer, uint32_t size)
{
    SIZE_T got = 0;
    return ReadProcessMemory(process, (const void*)(uintptr_t)address, buffer, size, &got) && got == size;
}

// The TEB names the base. Where the handle may not be queried, the stack's committed pages, which
// reach from the guard page up to the base, end there too.
static bool ThreadStack_QueryBase(HANDLE process, HANDLE thread, uint32_t esp, uint32_t* base)
{
    ThreadStackBasicInformation info = {};
    ULONG returned = 0;
    if (NtQueryInformationThread(thread, THREADSTACK_BASIC_INFORMATION, &info, sizeof info, &returned) == 0 &&
        info.teb && ThreadStack_ReadTarget(process, info.teb + THREADSTACK_TEB_STACK_BASE, base, sizeof *base))
        return true;
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQueryEx(process, (const void*)(uintptr_t)esp, &region, sizeof region) || region.State != MEM_COMMIT)
        return false;
    *base = (uint32_t)(uintptr_t)region.BaseAddress + (uint32_t)region.RegionSize;
    return true;
}

void ThreadStack_ForgetThread(HANDLE thread)
{
    for (uint32_t i = 0; i < threadstack_threads_num; i++)
        if (threadstack_threads[i].thread == thread)
            threadstack_threads[i].thread = NULL;
    for (int32_t i = 0; i < threadstack_bases_num; i++) {
        if (threadstack_bases[i].thread == thread) {
            threadstack_bases[i] = threadstack_bases[--threadstack_bases_num];
            return;
        }
    }
}

// A kept base that is not above ESP belonged to an earlier thread of the same handle value.
static bool ThreadStack_Base(HANDLE process, HANDLE thread, uint32_t esp, uint32_t* base)
{
    for (int32_t i = 0; i < threadstack_bases_num; i++) {
        if (threadstack_bases[i].thread == thread && threadstack_bases[i].base > esp) {
            *base = threadstack_bases[i].base;
            return true;
        }
    }
    ThreadStack_ForgetThread(thread);
    if (!ThreadStack_QueryBase(process, thread, esp, base))
        return false;
    if (threadstack_bases_num < THREADSTACK_THREADS_MAX)
        threadstack_bases[threadstack_bases_num++] = {thread, *base};
    return true;
}

// The registers, and the stack from ESP up to its base or THREADSTACK_READ_MAX bytes. A stack that
// cannot be read (no base known, ESP off its stack) still leaves EIP.
static bool ThreadStack_Read(HANDLE process, HANDLE thread, UnwindSnapshot* snapshot)
{
    CONTEXT context;
    // The control registers are EIP, ESP and EBP, with the flags and two segments.
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(thread, &context))
        return false;
    *snapshot = {context.Eip, context.Esp, context.Ebp, threadstack_bytes, 0, 0};
    uint32_t base = 0;
    if (!ThreadStack_Base(process, thread, context.Esp, &base) || base <= context.Esp)
        return true;
    uint32_t size = base - context.Esp < THREADSTACK_READ_MAX ? base - context.Esp : THREADSTACK_READ_MAX;
    if (ThreadStack_ReadTarget(process, context.Esp, threadstack_bytes, size)) {
        snapshot->stack_bytes = size;
        snapshot->stack_base = base;
    }
    return true;
}

bool ThreadStack_Snapshot(HANDLE process, HANDLE thread, UnwindSnapshot* snapshot)
{
    // SuspendThread answers the thread's previous suspend count, or -1 when it could not hold it.
    if (SuspendThread(thread) == (DWORD)-1)
        return false;
    bool has_registers = ThreadStack_Read(process, thread, snapshot);
    if (ResumeThread(thread) == (DWORD)-1 && !threadstack_resume_warning_shown) {
        LogFile_Printf("\n----- Warning (only once showing) in 'ThreadStack_Snapshot ()' :  The thread resume is "
                       "unsuccessful. -----\n\n");
        threadstack_resume_warning_shown = true;
    }
    return has_registers;
}

// The thread runs on while its copy is unwound.
bool ThreadStack_Sample(HANDLE process, HANDLE thread, const UnwindTarget* target, uint32_t* eip,
                        UnwindChain* chain)
{
    UnwindSnapshot snapshot;
    if (!ThreadStack_Snapshot(process, thread, &snapshot))
        return false;
    *eip = snapshot.eip;
    Unwind_Chain(&snapshot, target, chain);
    return true;
}

// The thread's number in the run; a thread met for the first time is asked its id and its start.
// 0 once more threads than the table holds have been met: their stacks name no thread.
static uint32_t ThreadStack_Number(HANDLE thread)
{
    for (uint32_t i = 0; i < threadstack_threads_num; i++)
        if (threadstack_threads[i].thread == thread)
            return i + 1;
    if (threadstack_threads_num == THREADSTACK_THREADS_MAX)
        return 0;
    uint32_t start = 0;
    ULONG returned = 0;
    if (NtQueryInformationThread(thread, THREADSTACK_WIN32_START_ADDRESS, &start, sizeof start, &returned) != 0)
        start = 0;
    threadstack_threads[threadstack_threads_num] = {thread, (uint32_t)GetThreadId(thread), start};
    return ++threadstack_threads_num;
}

bool ThreadStack_SampleCallers(HANDLE thread, uint32_t* eip, UnwindChain* chain)
{
    if (!ThreadStack_Sample(regdrag_process_handle, thread, &threadstack_target, eip, chain))
        return false;
    chain->thread = ThreadStack_Number(thread);
    return true;
}

void ThreadStack_AddCallers(const UnwindChain* chain, uint32_t weight)
{
    Stacks_Add(chain->functions, chain->frames_num, chain->reached_base, weight, chain->thread, chain->modules);
}

// ---- The unwinder's questions ----

static bool ThreadStack_FindPlace(void* context, uint32_t address, UnwindPlace* place)
{
    int image_ix = RegZira_FindImage(address);
    if (image_ix < 0)
        return false;
    CWatchImage* image = regdrag_images[image_ix];
    MapFileFunctionInfo* info = nullptr;
    *place = {image->image_base, 0, false, image_ix};
    if (image->FindFunction(&info, address - image->image_base)) {
        place->function_start = image->image_base + info->image_offset;
        place->function_is_export = image->IsExport(info);
    }
    return true;
}

static bool ThreadStack_ReadMemory(void* context, uint32_t address, void* buffer, uint32_t size)
{
    return ThreadStack_ReadTarget(regdrag_process_handle, address, buffer, size);
}

const UnwindTarget threadstack_target = {ThreadStack_FindPlace, ThreadStack_ReadMemory, nullptr};

// ---- Names for the collapsed file ----

// The module's name as the report gives it: its map's, or else its file's name without the folder
// and the extension.
static void ThreadStack_ModuleName(const CWatchImage* image, char* module)
{
    module[0] = 0;
    if (image->module_name[0]) {
        StrCopyBounded(module, image->module_name, IMAGE_MODULE_NAME_MAX);
        return;
    }
    if (image->has_file_name)
        Image_FileStem(image->FileName(), module);
}

// The stacks hold the starts of the functions, the return addresses of callers whose function is
// only an export, or plain addresses where no function was known. A frame is named from the
// record it was sampled in, which an unloaded DLL keeps.
bool ThreadStack_NameOf(void* context, int32_t module, uint32_t address, char* name, int32_t capacity)
{
    int image_ix = module >= 0 && module < regdrag_images_num ? module : RegZira_FindImage(address);
    if (image_ix < 0 || !regdrag_images[image_ix]->IsInside(address))
        return false;
    CWatchImage* image = regdrag_images[image_ix];
    char module_name[IMAGE_MODULE_NAME_MAX];
    ThreadStack_ModuleName(image, module_name);
    uint32_t offset = address - image->image_base;
    MapFileFunctionInfo* info = nullptr;
    char function[STACKS_NAME_MAX];
    bool named = image->FindFunction(&info, offset) && (info->image_offset == offset || image->IsExport(info));
    if (named)
        image->FrameName(info, offset, function, sizeof function);
    else
        snprintf(function, sizeof function, "+0x%x", offset);
    snprintf(name, capacity, "%s!%s", module_name, function);
    return true;
}

bool ThreadStack_ThreadName(void* context, uint32_t thread, char* name, int32_t capacity)
{
    if (thread < 1 || thread > threadstack_threads_num)
        return false;
    const ThreadStackThread* record = &threadstack_threads[thread - 1];
    // Room for the words around the start's name, so that a long one never cuts off the "]".
    char start[STACKS_NAME_MAX - 64];
    if (!record->start || !ThreadStack_NameOf(context, -1, record->start, start, sizeof start))
        snprintf(start, sizeof start, "?!+0x%x", record->start);
    snprintf(name, capacity, "[thread %u, id 0x%08x, started at %s]", thread, record->id, start);
    return true;
}

bool ThreadStack_WriteStacks()
{
    // Beside the log, wherever -log put it.
    char path[LOGFILE_PATH_MAX];
    return LogFile_BesidePath("stacks.txt", path, sizeof path) &&
           Stacks_WriteCollapsed(path, ThreadStack_NameOf, nullptr, ThreadStack_ThreadName);
}
