// What the unwinder's tests share: the test code's DLLs beside records of every module, and the
// recorder of a thread's snapshot.
#include "tests/unit/sampling/unwind_scene.h"

#include <tlhelp32.h>
#include <string.h>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "base/target.h"
#include "sampling/image.h"
#include "sampling/reg_zira.h"
#include "sampling/stacks.h"
#include "sampling/thread_stack.h"
#include "symbols/nt_file.h"
#include "tests/support/qb_files.h"

const char* const UNW_VARIANTS[3] = {"unw_fpo", "unw_fp", "unw_push"};

static UnwindSnapshot unwscene_snapshot;
static uint8_t unwscene_stack[THREADSTACK_READ_MAX];

// The recorder keeps what a sampler would see had it stopped the thread at the return address:
// EIP there, ESP above the return address's slot, EBP as it is. It leaves the registers that a
// call may change, so it is an ordinary call for the code under test.
asm(".text\n"
    ".globl _UnwScene_Record\n"
    "_UnwScene_Record:\n"
    "    movl (%esp), %eax\n"
    "    leal 4(%esp), %ecx\n"
    "    pushl %ebp\n"
    "    pushl %ecx\n"
    "    pushl %eax\n"
    "    call _UnwScene_Keep\n"
    "    addl $12, %esp\n"
    "    ret\n");

// The frames being copied lie above ESP; this function's own lie below it.
extern "C" __attribute__((used)) void UnwScene_Keep(uint32_t eip, uint32_t esp, uint32_t ebp)
{
    // The stack's base is the second field of the thread's TEB, which FS addresses.
    uint32_t base;
    asm("movl %%fs:4, %0" : "=r"(base));
    uint32_t size = base - esp < THREADSTACK_READ_MAX ? base - esp : THREADSTACK_READ_MAX;
    memcpy(unwscene_stack, (const void*)(uintptr_t)esp, size);
    unwscene_snapshot = {eip, esp, ebp, unwscene_stack, size, base};
}

const UnwindSnapshot& UnwScene_Snapshot()
{
    return unwscene_snapshot;
}

// A record as a debug event makes it; the maps of the test code are read.
static void UnwScene_AddRecord(const char* path, uint32_t base, bool is_main_exe)
{
    CWatchImage* record = new CWatchImage();
    HANDLE file = QbFiles_Open(path);
    record->Init(is_main_exe, file, base);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    const char* slash = strrchr(path, '\\');
    if (strncmp(slash ? slash + 1 : path, "unw_", 4) == 0)
        record->ReadMapFile();
    ASSERT_LT(regdrag_images_num, IMAGES_MAX);
    regdrag_images[regdrag_images_num++] = record;
}

static void UnwScene_AddModules()
{
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, modules);
    MODULEENTRY32 entry;
    entry.dwSize = sizeof entry;
    HMODULE exe = GetModuleHandleA(NULL);
    for (BOOL more = Module32First(modules, &entry); more; more = Module32Next(modules, &entry))
        UnwScene_AddRecord(entry.szExePath, (uint32_t)(uintptr_t)entry.modBaseAddr, entry.hModule == exe);
    CloseHandle(modules);
}

void UnwScene_Prepare()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    QbLog_Mark();
    NtQuery_Init();
    NtFile_Init();
    regdrag_process_handle = GetCurrentProcess();
    settings_read_map_main_exe = false;
    settings_read_map_loaded_dlls = false;
    for (const char* variant : UNW_VARIANTS)
        ASSERT_TRUE(LoadLibraryA(QbFiles_BinPath(std::string(variant) + ".dll").c_str())) << variant;
    UnwScene_AddModules();
}

HMODULE UnwScene_Dll(const std::string& variant)
{
    UnwScene_Prepare();
    return GetModuleHandleA((variant + ".dll").c_str());
}

const UnwindSnapshot& UnwScene_RunCase(const std::string& variant, int32_t which)
{
    UnwRun run = (UnwRun)(void*)GetProcAddress(UnwScene_Dll(variant), "Unw_Run");
    EXPECT_TRUE(run) << variant;
    unwscene_snapshot = {};
    if (run)
        run(which, UnwScene_Record);
    return unwscene_snapshot;
}

// A stdcall export keeps its decoration in the export table.
static LPTHREAD_START_ROUTINE UnwScene_ThreadEntry(const std::string& variant, const char* name)
{
    LPTHREAD_START_ROUTINE entry = (LPTHREAD_START_ROUTINE)(void*)GetProcAddress(UnwScene_Dll(variant), name);
    EXPECT_TRUE(entry) << variant << " " << name;
    return entry;
}

const UnwindSnapshot& UnwScene_RunThread(const std::string& variant)
{
    LPTHREAD_START_ROUTINE main = UnwScene_ThreadEntry(variant, "Unw_ThreadMain@4");
    unwscene_snapshot = {};
    HANDLE thread = main ? CreateThread(NULL, 0, main, (void*)UnwScene_Record, 0, NULL) : NULL;
    if (thread) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
        CloseHandle(thread);
    }
    return unwscene_snapshot;
}

CUnwSceneSpinner::CUnwSceneSpinner(const std::string& variant, const char* entry)
{
    LPTHREAD_START_ROUTINE main = UnwScene_ThreadEntry(variant, entry);
    handle = main ? CreateThread(NULL, 0, main, &spin, 0, NULL) : NULL;
    EXPECT_TRUE(handle);
    while (handle && !spin.started)
        Sleep(1);
}

CUnwSceneSpinner::~CUnwSceneSpinner()
{
    spin.stop = 1;
    if (!handle)
        return;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 60000));
    CloseHandle(handle);
}

std::vector<std::string> UnwScene_Names(const UnwindChain& chain)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < chain.frames_num; i++) {
        char name[STACKS_NAME_MAX];
        bool in_module = ThreadStack_NameOf(nullptr, chain.modules[i], chain.functions[i], name, sizeof name);
        names.push_back(in_module ? name : "?");
    }
    return names;
}
