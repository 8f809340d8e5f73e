// The sampling side of the unwinder on real threads of the test program: a thread held, read and
// let go, its chain to its stack's base, the threads that cannot be held or read, and stacks.txt
// written from the samples with the module records' names.
#include <gtest/gtest.h>

#include <stdio.h>
#include <set>
#include <string>
#include <vector>

#include "base/target.h"
#include "sampling/stacks.h"
#include "sampling/thread_stack.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_run.h"
#include "tests/unit/sampling/unwind_scene.h"
#include "tests/support/qb_text.h"

static bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// A thread that runs is suspended 0 times: SuspendThread answers its previous count.
static DWORD ThreadStack_SuspendCount(HANDLE thread)
{
    DWORD count = SuspendThread(thread);
    ResumeThread(thread);
    return count;
}

TEST(ThreadStack, ASpinningThreadIsUnwoundToItsBaseAndRunsOn)
{
    for (const char* variant : UNW_VARIANTS) {
        SCOPED_TRACE(variant);
        CUnwSceneSpinner spinner(variant);
        uint32_t eip = 0;
        UnwindChain chain;
        ASSERT_TRUE(ThreadStack_Sample(GetCurrentProcess(), spinner.handle, &threadstack_target, &eip, &chain));
        EXPECT_EQ(chain.frames[0], eip);
        std::vector<std::string> names = UnwScene_Names(chain);
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(std::string(variant) + "!unw_spin_leaf", names[0]);
        EXPECT_EQ(std::string(variant) + "!unw_spin_top", names[1]);
        EXPECT_EQ(std::string(variant) + "!Unw_SpinMain@4", names[2]);
        EXPECT_TRUE(chain.reached_base);
        EXPECT_EQ(0u, ThreadStack_SuspendCount(spinner.handle));
        ThreadStack_ForgetThread(spinner.handle);
    }
}

// A handle without the right to hold the thread samples nothing; one that may hold it but not
// read its registers lets it go again.
TEST(ThreadStack, AThreadThatCannotBeHeldOrReadGivesNoSample)
{
    CUnwSceneSpinner spinner("unw_fpo");
    DWORD id = GetThreadId(spinner.handle);
    struct AccessCase {
        const char* title;
        DWORD access;
    };
    const AccessCase cases[] = {
        {"no right to suspend", THREAD_QUERY_INFORMATION},
        {"no right to read the registers", THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION},
    };
    for (const AccessCase& access_case : cases) {
        SCOPED_TRACE(access_case.title);
        HANDLE limited = OpenThread(access_case.access, FALSE, id);
        ASSERT_TRUE(limited);
        uint32_t eip = 0;
        UnwindChain chain;
        EXPECT_FALSE(ThreadStack_Sample(GetCurrentProcess(), limited, &threadstack_target, &eip, &chain));
        EXPECT_EQ(0u, ThreadStack_SuspendCount(spinner.handle));
        ThreadStack_ForgetThread(limited);
        CloseHandle(limited);
    }
}

// The file lies beside log.txt, in the current folder; each sample of the spinning thread is one
// of its few stacks.
TEST(ThreadStack, TheSamplesOfAThreadGoIntoStacksTxt)
{
    UnwScene_Prepare();
    Stacks_Clear();
    CUnwSceneSpinner spinner("unw_fp");
    const int SAMPLES = 20;
    for (int i = 0; i < SAMPLES; i++) {
        uint32_t eip = 0;
        static UnwindChain chain;
        ASSERT_TRUE(ThreadStack_SampleCallers(spinner.handle, &eip, &chain));
        ThreadStack_AddCallers(&chain, 1);
    }
    ThreadStack_ForgetThread(spinner.handle);
    EXPECT_EQ(SAMPLES, stacks_samples);
    EXPECT_EQ(SAMPLES, stacks_reached_base);
    ASSERT_TRUE(ThreadStack_WriteStacks());
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    std::vector<std::string> lines = QbText_Lines(QbRun_ReadFile(std::string(folder) + "\\stacks.txt"));
    ASSERT_FALSE(lines.empty());
    // The thread's frame (its number is the order in which this test program's samples met it),
    // then from the thread's first frame in the system down to the spinning leaf.
    char thread[64];
    snprintf(thread, sizeof thread, ", id 0x%08x, started at unw_fp!Unw_SpinMain@4];ntdll!",
             (unsigned)GetThreadId(spinner.handle));
    const std::string own = ";unw_fp!Unw_SpinMain@4;unw_fp!unw_spin_top;unw_fp!unw_spin_leaf";
    int64_t counted = 0;
    for (const std::string& line : lines) {
        size_t blank = line.rfind(' ');
        ASSERT_NE(std::string::npos, blank);
        std::string stack = line.substr(0, blank);
        EXPECT_EQ(0u, stack.find("[thread ")) << line;
        EXPECT_NE(std::string::npos, stack.find(thread)) << line;
        ASSERT_GT(stack.size(), own.size());
        EXPECT_EQ(own, stack.substr(stack.size() - own.size())) << line;
        counted += std::stoll(line.substr(blank + 1));
    }
    EXPECT_EQ(SAMPLES, counted);
    Stacks_Clear();
}

// The calls the test code makes, as "caller callee". A chain sampled anywhere in that code is
// made of these calls only; a tail call leaves its caller out (unw_tail_c returns to unw_tail_a).
static const std::set<std::string> THREADSTACK_CALLS = {
    "Unw_BusyMain@4 Unw_Run",     "Unw_Run unw_top",           "Unw_Run unw_args",
    "Unw_Run unw_early",          "Unw_Run unw_tail_a",        "Unw_Run unw_recurse",
    "Unw_Run unw_alloca",         "Unw_Run unw_big_frame",     "unw_top unw_mid",
    "unw_mid unw_leaf",           "unw_leaf unw_record_nothing", "unw_args unw_std3@12",
    "unw_args unw_cdecl6",        "unw_cdecl6 unw_record_nothing", "unw_early unw_leaf",
    "unw_tail_a unw_tail_b",      "unw_tail_a unw_tail_c",     "unw_tail_c unw_record_nothing",
    "unw_recurse unw_recurse",    "unw_recurse unw_record_nothing", "unw_alloca unw_leaf",
    "unw_alloca __chkstk_ms",    "unw_big_frame unw_leaf",    "unw_big_frame __chkstk_ms",
};

// Sampled at whatever instruction it is at, prologues and epilogues included, the busy code gives
// no caller that did not call, and every chain goes on through the thread's entry and the system's
// frames to the stack's base.
static void ThreadStack_ExpectRealCalls(const std::vector<std::string>& names, const std::string& own)
{
    size_t i = 0;
    for (; i + 1 < names.size() && StartsWith(names[i + 1], own); i++) {
        std::string call = names[i + 1].substr(own.size()) + " " + names[i].substr(own.size());
        EXPECT_TRUE(THREADSTACK_CALLS.count(call)) << call;
    }
    EXPECT_EQ(own + "Unw_BusyMain@4", names[i]);
    for (i++; i < names.size(); i++)
        EXPECT_TRUE(StartsWith(names[i], "kernel32!") || StartsWith(names[i], "ntdll!")) << names[i];
}

TEST(ThreadStack, ABusyThreadSampledAnywhereGivesOnlyRealCallers)
{
    const int SAMPLES = 300;
    for (const char* variant : UNW_VARIANTS) {
        SCOPED_TRACE(variant);
        CUnwSceneSpinner busy(variant, "Unw_BusyMain@4");
        for (int sample = 0; sample < SAMPLES; sample++) {
            uint32_t eip = 0;
            UnwindChain chain;
            ASSERT_TRUE(ThreadStack_Sample(GetCurrentProcess(), busy.handle, &threadstack_target, &eip, &chain));
            ThreadStack_ExpectRealCalls(UnwScene_Names(chain), std::string(variant) + "!");
            EXPECT_TRUE(chain.reached_base);
            // Samples a little apart land at other instructions.
            Sleep(sample % 3);
        }
        ThreadStack_ForgetThread(busy.handle);
    }
}
