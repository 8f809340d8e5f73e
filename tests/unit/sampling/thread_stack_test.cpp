// The sampling side of the unwinder on real threads of the test program: a thread held, read and
// let go, its chain to its stack's base, the threads that cannot be held or read, and stacks.txt
// written from the samples with the module records' names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/driver.h"
#include "sampling/stacks.h"
#include "sampling/thread_stack.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_run.h"
#include "tests/unit/sampling/unwind_scene.h"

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
        ASSERT_TRUE(ThreadStack_SampleCallers(spinner.handle, &eip));
    }
    ThreadStack_ForgetThread(spinner.handle);
    EXPECT_EQ(SAMPLES, stacks_samples);
    EXPECT_EQ(SAMPLES, stacks_reached_base);
    ASSERT_TRUE(ThreadStack_WriteStacks());
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    std::vector<std::string> lines = QbMaps_Lines(QbRun_ReadFile(std::string(folder) + "\\stacks.txt"));
    ASSERT_FALSE(lines.empty());
    // From the thread's first frame in the system down to the spinning leaf.
    const std::string own = ";unw_fp!Unw_SpinMain@4;unw_fp!unw_spin_top;unw_fp!unw_spin_leaf";
    int64_t counted = 0;
    for (const std::string& line : lines) {
        size_t blank = line.rfind(' ');
        ASSERT_NE(std::string::npos, blank);
        std::string stack = line.substr(0, blank);
        EXPECT_EQ(0u, stack.find("ntdll!")) << line;
        ASSERT_GT(stack.size(), own.size());
        EXPECT_EQ(own, stack.substr(stack.size() - own.size())) << line;
        counted += std::stoll(line.substr(blank + 1));
    }
    EXPECT_EQ(SAMPLES, counted);
    Stacks_Clear();
}
