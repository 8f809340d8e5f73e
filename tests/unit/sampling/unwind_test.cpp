// The stack unwinder: on code built in the tree three ways (without frame pointers, with them, and
// with pushed arguments), fed the stacks the code recorded of itself and its own code bytes,
// against the chains the code is known to make; on hand-made code for the shapes GCC's output
// does not show; its cache of what it decoded; and its bounds.
#include <gtest/gtest.h>

#include <string.h>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "sampling/thread_stack.h"
#include "sampling/unwind.h"
#include "tests/unit/sampling/unwind_scene.h"

static UnwindChain Unwind_Snapshot(const UnwindSnapshot& snapshot, const UnwindTarget* target = &threadstack_target)
{
    UnwindChain chain;
    Unwind_Chain(&snapshot, target, &chain);
    return chain;
}

static bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// ---- Code built in the tree ----

struct UnwindCase {
    const char* title;
    int32_t which;
    std::vector<std::string> functions;  // innermost first, down to the entry the test calls
};

static const UnwindCase UNWIND_CASES[] = {
    {"a plain chain", UNW_CASE_CHAIN, {"unw_leaf", "unw_mid", "unw_top", "Unw_Run"}},
    {"stdcall callees called directly and through a pointer, a cdecl callee with six arguments", UNW_CASE_ARGS,
     {"unw_cdecl6", "unw_args", "Unw_Run"}},
    {"early returns before the call", UNW_CASE_EARLY, {"unw_leaf", "unw_early", "Unw_Run"}},
    {"a tail call, whose caller's frame is gone", UNW_CASE_TAIL, {"unw_tail_c", "unw_tail_a", "Unw_Run"}},
    {"a recursion five deep", UNW_CASE_RECURSE,
     {"unw_recurse", "unw_recurse", "unw_recurse", "unw_recurse", "unw_recurse", "unw_recurse", "Unw_Run"}},
    {"a frame grown by alloca", UNW_CASE_ALLOCA, {"unw_leaf", "unw_alloca", "Unw_Run"}},
    {"a big frame", UNW_CASE_BIG_FRAME, {"unw_leaf", "unw_big_frame", "Unw_Run"}},
};

// Every frame of the test code is the known one, and the entry returns into the test program;
// Unw_Run is a switch whose cases only its table reaches.
TEST(Unwind, ChainsOfTheTestCodeAreTheKnownOnesInEveryBuild)
{
    for (const char* variant : UNW_VARIANTS) {
        for (const UnwindCase& unwind_case : UNWIND_CASES) {
            SCOPED_TRACE(std::string(variant) + ": " + unwind_case.title);
            const UnwindSnapshot& snapshot = UnwScene_RunCase(variant, unwind_case.which);
            UnwindChain chain = Unwind_Snapshot(snapshot);
            std::vector<std::string> names = UnwScene_Names(chain);
            size_t known = unwind_case.functions.size();
            ASSERT_GT(names.size(), known);
            for (size_t i = 0; i < known; i++)
                EXPECT_EQ(std::string(variant) + "!" + unwind_case.functions[i], names[i]) << "frame " << i;
            EXPECT_TRUE(StartsWith(names[known], "test_unwind!")) << names[known];
            EXPECT_EQ(snapshot.eip, chain.frames[0]);
            // The test program has no map: its frames end the chain short of the base, however
            // the EBP that its code never touched leads up to the thread's first frame.
            EXPECT_FALSE(chain.reached_base);
        }
    }
}

// A thread that starts in the test code: the system's frames above it are followed through their
// frame pointers to the thread's first frame.
TEST(Unwind, AThreadsChainReachesItsStackBase)
{
    for (const char* variant : UNW_VARIANTS) {
        SCOPED_TRACE(variant);
        const UnwindSnapshot& snapshot = UnwScene_RunThread(variant);
        ASSERT_EQ(snapshot.stack_base, snapshot.esp + snapshot.stack_bytes);
        UnwindChain chain = Unwind_Snapshot(snapshot);
        std::vector<std::string> names = UnwScene_Names(chain);
        std::vector<std::string> own = {"unw_leaf", "unw_mid", "unw_top", "Unw_ThreadMain@4"};
        ASSERT_GT(names.size(), own.size());
        for (size_t i = 0; i < own.size(); i++)
            EXPECT_EQ(std::string(variant) + "!" + own[i], names[i]);
        for (size_t i = own.size(); i < names.size(); i++)
            EXPECT_TRUE(StartsWith(names[i], "kernel32!") || StartsWith(names[i], "ntdll!")) << names[i];
        EXPECT_TRUE(chain.reached_base);
    }
}

// What was learnt of an address serves every later unwind through it.
TEST(Unwind, ASecondUnwindOfTheSameStackDecodesNothing)
{
    const UnwindSnapshot& snapshot = UnwScene_RunCase("unw_fpo", UNW_CASE_ARGS);
    Unwind_ForgetCode();
    int64_t before = unwind_decodes;
    UnwindChain first = Unwind_Snapshot(snapshot);
    int64_t first_decodes = unwind_decodes - before;
    UnwindChain second = Unwind_Snapshot(snapshot);
    // unw_cdecl6, unw_args and Unw_Run, and the two stdcall callees looked into for their rets.
    EXPECT_GE(first_decodes, 5);
    EXPECT_EQ(first_decodes, unwind_decodes - before);
    ASSERT_EQ(first.frames_num, second.frames_num);
    EXPECT_EQ(0, memcmp(first.frames, second.frames, first.frames_num * sizeof first.frames[0]));
}

// ---- Hand-made code ----

// A module of made-up code at a fixed address, its functions' starts, and a stack, all of the
// test's own making.
const uint32_t FAKE_BASE = 0x10000000;
const uint32_t FAKE_SIZE = 0x40000;
const uint32_t FAKE_ESP = 0x00500000;

struct FakeTarget {
    std::vector<uint8_t> code = std::vector<uint8_t>(FAKE_SIZE, 0x90);  // nops between functions
    std::vector<uint32_t> starts;                                        // ascending
    std::vector<uint32_t> stack;                                         // the words from FAKE_ESP up
    mutable uint32_t read_max = 0;                                       // the longest read of code
    bool exports = false;  // the starts are a module's exports, as names_without_maps gives them

    void Put(uint32_t address, std::initializer_list<uint8_t> bytes)
    {
        std::copy(bytes.begin(), bytes.end(), code.begin() + (address - FAKE_BASE));
    }
    // call target (E8 and the distance from the call's end)
    void PutCall(uint32_t address, uint32_t to)
    {
        int32_t distance = (int32_t)(to - (address + 5));
        Put(address, {0xE8, (uint8_t)distance, (uint8_t)(distance >> 8), (uint8_t)(distance >> 16), (uint8_t)(distance >> 24)});
    }
    UnwindSnapshot Snapshot(uint32_t eip, uint32_t ebp) const
    {
        uint32_t bytes = (uint32_t)(stack.size() * 4);
        return {eip, FAKE_ESP, ebp, (const uint8_t*)stack.data(), bytes, FAKE_ESP + bytes};
    }
};

static bool Fake_FindPlace(void* context, uint32_t address, UnwindPlace* place)
{
    const FakeTarget* fake = static_cast<const FakeTarget*>(context);
    if (address < FAKE_BASE || address >= FAKE_BASE + FAKE_SIZE)
        return false;
    place->image_base = FAKE_BASE;
    place->function_start = 0;
    place->function_is_export = fake->exports;
    for (uint32_t start : fake->starts)
        place->function_start = start <= address ? start : place->function_start;
    return true;
}

static bool Fake_ReadMemory(void* context, uint32_t address, void* buffer, uint32_t size)
{
    const FakeTarget* fake = static_cast<const FakeTarget*>(context);
    if (address < FAKE_BASE || size > FAKE_SIZE || address - FAKE_BASE > FAKE_SIZE - size)
        return false;
    fake->read_max = std::max(fake->read_max, size);
    memcpy(buffer, fake->code.data() + (address - FAKE_BASE), size);
    return true;
}

static UnwindChain Fake_Unwind(const FakeTarget& fake, uint32_t eip, uint32_t ebp)
{
    // The same addresses hold other code in every case.
    Unwind_ForgetCode();
    UnwindTarget target = {Fake_FindPlace, Fake_ReadMemory, const_cast<FakeTarget*>(&fake)};
    UnwindSnapshot snapshot = fake.Snapshot(eip, ebp);
    return Unwind_Snapshot(snapshot, &target);
}

const uint32_t FAKE_CALLEE = FAKE_BASE + 0x2000;  // a leaf: ret
const uint32_t FAKE_CALLER = FAKE_BASE + 0x1000;

// The callee has just been entered: its return address at ESP leads into the caller, whose frame
// pointer frame ends the chain with the thread's first return address (0) right below the base.
static FakeTarget Fake_FramePointerCaller(std::initializer_list<uint8_t> prologue, uint32_t locals, uint32_t* ebp)
{
    FakeTarget fake;
    fake.starts = {FAKE_CALLER, FAKE_CALLEE};
    fake.Put(FAKE_CALLEE, {0xC3});
    fake.Put(FAKE_CALLER, prologue);
    uint32_t call = FAKE_CALLER + (uint32_t)prologue.size();
    fake.PutCall(call, FAKE_CALLEE);
    // ESP -> return address, the caller's locals, then at EBP the saved EBP (0) and return address (0).
    fake.stack.push_back(call + 5);
    fake.stack.resize(1 + locals / 4, 0x11111111);
    *ebp = FAKE_ESP + (uint32_t)fake.stack.size() * 4;
    fake.stack.push_back(0);
    fake.stack.push_back(0);
    return fake;
}

TEST(Unwind, FramePointerProloguesOfEveryShapeAreFollowed)
{
    struct PrologueCase {
        const char* title;
        std::initializer_list<uint8_t> prologue;
        uint32_t locals;
    };
    const PrologueCase cases[] = {
        {"push ebp, mov ebp, esp, and a stack realigned to 16 bytes", {0x55, 0x89, 0xE5, 0x83, 0xE4, 0xF0, 0x83, 0xEC, 0x20}, 40},
        {"enter 16, 0", {0xC8, 0x10, 0x00, 0x00}, 16},
        {"push ebp, mov ebp, esp, sub esp, eax with a size not followed", {0x55, 0x89, 0xE5, 0x29, 0xC4}, 24},
    };
    for (const PrologueCase& prologue_case : cases) {
        SCOPED_TRACE(prologue_case.title);
        uint32_t ebp = 0;
        FakeTarget fake = Fake_FramePointerCaller(prologue_case.prologue, prologue_case.locals, &ebp);
        UnwindChain chain = Fake_Unwind(fake, FAKE_CALLEE, ebp);
        ASSERT_EQ(2, chain.frames_num);
        EXPECT_EQ(FAKE_CALLEE, chain.functions[0]);
        EXPECT_EQ(FAKE_CALLER, chain.functions[1]);
        EXPECT_TRUE(chain.reached_base);
    }
}

// leave takes the frame down; the pop after it gives the caller's EBP back.
TEST(Unwind, AfterLeaveTheReturnAddressIsAtEsp)
{
    FakeTarget fake;
    fake.starts = {FAKE_CALLER};
    fake.Put(FAKE_CALLER, {0x55, 0x89, 0xE5, 0x83, 0xEC, 0x10, 0xC9});  // push ebp, mov ebp, esp, sub esp, 16, leave
    fake.stack = {0};
    UnwindChain chain = Fake_Unwind(fake, FAKE_CALLER + 7, 0x12345678);
    ASSERT_EQ(1, chain.frames_num);
    EXPECT_TRUE(chain.reached_base);
}

// An export is only the nearest name before code that may be another function's: a sampled address
// that the export's code leads to is the export's, one after its ret keeps its own address (to be
// named with its distance from the export), and so does every caller's return address there.
TEST(Unwind, AFrameInAnExportsFunctionKeepsItsAddressUnlessTheExportsCodeLeadsThere)
{
    FakeTarget fake;
    fake.exports = true;
    fake.starts = {FAKE_CALLER, FAKE_CALLEE};
    // callee: push ebx, pop ebx, ret, then code of no export: push esi, pop esi, ret
    fake.Put(FAKE_CALLEE, {0x53, 0x5B, 0xC3, 0x56, 0x5E, 0xC3});
    fake.PutCall(FAKE_CALLER + 0x10, FAKE_CALLEE);
    fake.stack = {0x77777777, FAKE_CALLER + 0x15, 0, 0};
    UnwindChain in_export = Fake_Unwind(fake, FAKE_CALLEE + 1, 0);
    ASSERT_EQ(2, in_export.frames_num);
    EXPECT_EQ(FAKE_CALLEE, in_export.functions[0]);
    EXPECT_EQ(FAKE_CALLER + 0x15, in_export.functions[1]);
    UnwindChain past_export = Fake_Unwind(fake, FAKE_CALLEE + 4, 0);
    EXPECT_EQ(FAKE_CALLEE + 4, past_export.functions[0]);
}

// ---- Long functions ----

const uint32_t FAKE_LONG = FAKE_BASE + 0x100;  // a long function: sub esp, 0x1c, then its shape
const uint8_t FAKE_LOCALS = 0x1c;
const uint32_t FAKE_LEAF = FAKE_BASE + 0x3F000;  // a leaf after it: ret
// An EBP into the long function's locals, which leads to no return address.
const uint32_t FAKE_EBP_NOWHERE = FAKE_ESP + 8;

// The long function calls the leaf at `call` (3 bytes past a multiple of 4 from its start); sampled
// in the leaf. The rule of the call's return address alone can lead on (EBP leads nowhere), to
// the thread's first return address (0). Its code is nops of 4 bytes after the sub of 3, so an
// instruction straddles the end of every stretch.
static FakeTarget Fake_LongFunction(uint32_t call)
{
    FakeTarget fake;
    fake.starts = {FAKE_LONG, FAKE_LEAF};
    fake.Put(FAKE_LEAF, {0xC3});
    fake.Put(FAKE_LONG, {0x83, 0xEC, FAKE_LOCALS});
    for (uint32_t at = FAKE_LONG + 3; at + 4 <= FAKE_LEAF; at += 4)
        fake.Put(at, {0x0F, 0x1F, 0x04, 0x00});  // nop dword [eax + eax]
    fake.PutCall(call, FAKE_LEAF);
    fake.stack = {call + 5, 1, 2, 3, 4, 5, 6, 7, 0};
    return fake;
}

// jmp rel32 from the address to the target
static void Fake_PutJump(FakeTarget* fake, uint32_t address, uint32_t to, uint8_t opcode = 0xE9)
{
    int32_t distance = (int32_t)(to - (address + 5));
    fake->Put(address, {opcode, (uint8_t)distance, (uint8_t)(distance >> 8), (uint8_t)(distance >> 16), (uint8_t)(distance >> 24)});
}

// Unwinds the leaf again, keeping what was learnt, until the chain reaches the base or the unwinds
// run out; the unwinds taken.
static int Fake_UnwindUntilBase(const FakeTarget& fake, int unwinds_max, UnwindChain* chain)
{
    Unwind_ForgetCode();
    UnwindTarget target = {Fake_FindPlace, Fake_ReadMemory, const_cast<FakeTarget*>(&fake)};
    UnwindSnapshot snapshot = fake.Snapshot(FAKE_LEAF, FAKE_EBP_NOWHERE);
    for (int unwinds = 1; unwinds <= unwinds_max; unwinds++) {
        Unwind_Chain(&snapshot, &target, chain);
        if (chain->reached_base)
            return unwinds;
    }
    return unwinds_max + 1;
}

// A call 200 KB into a function is decoded from the points kept inside it, a few more of them
// found at each unwind, so that no unwind reads more than a stretch of code and what follows it;
// before the points reach it, the frame is still named after its function.
TEST(Unwind, AFunctionOfAnySizeIsFollowedThroughThePointsKeptInsideIt)
{
    const uint32_t call = FAKE_LONG + 200003;
    FakeTarget fake = Fake_LongFunction(call);
    UnwindChain chain;
    const uint32_t points = 200000 / UNWIND_POINT_BYTES;
    const int unwinds = (int)((points + UNWIND_POINTS_PER_UNWIND_MAX - 1) / UNWIND_POINTS_PER_UNWIND_MAX);
    EXPECT_EQ(unwinds, Fake_UnwindUntilBase(fake, 2 * unwinds, &chain));
    ASSERT_EQ(2, chain.frames_num);
    EXPECT_EQ(call + 5, chain.frames[1]);
    EXPECT_EQ(FAKE_LONG, chain.functions[1]);
    EXPECT_LE(fake.read_max, UNWIND_DECODE_BYTES_MAX + 4096);

    Unwind_ForgetCode();
    UnwindChain first = Fake_Unwind(fake, FAKE_LEAF, FAKE_EBP_NOWHERE);
    ASSERT_EQ(2, first.frames_num);
    EXPECT_EQ(FAKE_LONG, first.functions[1]);
    EXPECT_FALSE(first.reached_base);
}

// What a stretch's decode knows at its end holds in the next one: the state that a jump over the
// stretch's end hands on, the cases of a switch far from its jump, and a loop whose body is longer
// than a stretch, entered by a jump to its test at the end.
TEST(Unwind, BranchesAcrossTheEndOfAStretchAreFollowed)
{
    struct LongCase {
        const char* title;
        void (*shape)(FakeTarget* fake);
        uint32_t call;
    };
    const uint32_t point = FAKE_LONG + UNWIND_POINT_BYTES;
    const LongCase cases[] = {
        {"a jump over the stretch's end, after a ret",
         [](FakeTarget* fake) {
             Fake_PutJump(fake, FAKE_LONG + 3, FAKE_LONG + UNWIND_POINT_BYTES + 0x103);
             fake->Put(FAKE_LONG + 8, {0xC3});
         },
         point + 0x203},
        {"a switch whose case lies 40 KB on",
         [](FakeTarget* fake) {
             fake->Put(FAKE_LONG + 3, {0xFF, 0x24, 0x85, 0x00, 0x00, 0x00, 0x10});  // jmp [eax * 4 + table]
             fake->Put(FAKE_LONG + 10, {0xC3});
         },
         FAKE_LONG + 40003},
        {"a loop of 20 KB entered at its test",
         [](FakeTarget* fake) {
             const uint32_t test = FAKE_LONG + 20003;
             Fake_PutJump(fake, FAKE_LONG + 3, test);
             fake->Put(test, {0x4B});  // dec ebx, then jnz to the body's start
             fake->Put(test + 1, {0x0F, 0x85});
             int32_t distance = (int32_t)(FAKE_LONG + 11 - (test + 7));
             fake->Put(test + 3, {(uint8_t)distance, (uint8_t)(distance >> 8), (uint8_t)(distance >> 16), (uint8_t)(distance >> 24)});
             fake->Put(test + 7, {0xC3});
         },
         FAKE_LONG + 18003},
    };
    for (const LongCase& long_case : cases) {
        SCOPED_TRACE(long_case.title);
        FakeTarget fake = Fake_LongFunction(long_case.call);
        long_case.shape(&fake);
        UnwindChain chain;
        EXPECT_EQ(1, Fake_UnwindUntilBase(fake, 1, &chain));
        ASSERT_EQ(2, chain.frames_num);
        EXPECT_EQ(long_case.call + 5, chain.frames[1]);
    }
}

// The longest decode: an address inside an instruction that straddles a stretch's end is decoded
// from the stretch's start, with the code after it read to the end of the decoder's buffer; where
// nothing tells its state, EBP is all that is left. The point after that instruction is decoded
// from itself.
TEST(Unwind, TheLongestDecodeStaysWithinItsBuffer)
{
    FakeTarget fake;
    fake.starts = {FAKE_LONG};
    fake.Put(FAKE_LONG, {0xC3});
    const uint32_t straddling = FAKE_LONG + UNWIND_POINT_BYTES - 1;  // a nop of 15 bytes
    fake.Put(straddling, {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00});
    fake.stack = {0x11111111, 0};
    for (uint32_t eip : {straddling + 14, straddling + 15}) {
        UnwindChain chain = Fake_Unwind(fake, eip, 0x12345678);
        ASSERT_EQ(1, chain.frames_num);
        EXPECT_EQ(FAKE_LONG, chain.functions[0]);
        EXPECT_LE(fake.read_max, UNWIND_DECODE_BYTES_MAX + 4096);
    }
}

// An EBP chain through a module that names no functions, deeper than the chain may go.
TEST(Unwind, AChainEndsAfterItsFramesMax)
{
    FakeTarget fake;
    const uint32_t call = FAKE_BASE + 0x3000;
    fake.PutCall(call, FAKE_CALLEE);
    const uint32_t frames = UNWIND_FRAMES_MAX + 40;
    for (uint32_t i = 0; i < frames; i++) {
        fake.stack.push_back(FAKE_ESP + 8 * (i + 1));  // the saved EBP: the next frame up
        fake.stack.push_back(call + 5);
    }
    fake.stack.push_back(0);
    fake.stack.push_back(0);
    UnwindChain chain = Fake_Unwind(fake, call + 5, FAKE_ESP);
    EXPECT_EQ(UNWIND_FRAMES_MAX, chain.frames_num);
    EXPECT_FALSE(chain.reached_base);
}

// Where the chain does not hold, it ends with the frames found: no caller is made up.
TEST(Unwind, AChainThatDoesNotHoldEndsWithTheFramesFound)
{
    FakeTarget fake;
    fake.starts = {FAKE_CALLEE};
    fake.Put(FAKE_CALLEE, {0xC3});
    struct EndCase {
        const char* title;
        uint32_t eip;
        uint32_t return_address;
        int32_t frames_num;
    };
    const EndCase cases[] = {
        {"a return address that no call comes before", FAKE_CALLEE, FAKE_BASE + 0x3000, 1},
        {"a return address in no module", FAKE_CALLEE, 0x20000000, 1},
        {"an EIP in no module", 0x20000000, FAKE_BASE + 0x3000, 1},
    };
    for (const EndCase& end_case : cases) {
        SCOPED_TRACE(end_case.title);
        fake.stack = {end_case.return_address, 0x11111111, 0x22222222};
        UnwindChain chain = Fake_Unwind(fake, end_case.eip, 0);
        EXPECT_EQ(end_case.frames_num, chain.frames_num);
        EXPECT_EQ(end_case.eip, chain.frames[0]);
        EXPECT_FALSE(chain.reached_base);
    }
}

// GCC's main realigns its stack before its frame pointer: lea ecx, [esp + 4], and esp, -16,
// push [ecx - 4] (a copy of the return address), push ebp, mov ebp, esp. EBP then leads on as
// in a plain frame.
TEST(Unwind, ARealignedMainIsLeftThroughItsFramePointer)
{
    FakeTarget fake;
    fake.starts = {FAKE_CALLER, FAKE_CALLEE};
    fake.Put(FAKE_CALLEE, {0xC3});
    fake.Put(FAKE_CALLER, {0x8D, 0x4C, 0x24, 0x04, 0x83, 0xE4, 0xF0, 0xFF, 0x71, 0xFC, 0x55, 0x89, 0xE5, 0x51, 0x83,
                           0xEC, 0x14});
    fake.PutCall(FAKE_CALLER + 17, FAKE_CALLEE);
    // ESP -> the return address into main, main's 20 bytes and its saved ECX, then at EBP the
    // caller's EBP (0) and the copy of main's return address (0: the thread's first frame).
    fake.stack = {FAKE_CALLER + 22, 1, 2, 3, 4, 5, 6, 0, 0};
    UnwindChain chain = Fake_Unwind(fake, FAKE_CALLEE, FAKE_ESP + 28);
    ASSERT_EQ(2, chain.frames_num);
    EXPECT_EQ(FAKE_CALLER, chain.functions[1]);
    EXPECT_TRUE(chain.reached_base);
}

// Wine's functions realign their stacks as GCC's main does, and keep the caller's ESP to be in
// ECX, saved below EBP (lea ecx, [esp + 4], and esp, -16, push [ecx - 4], push ebp, mov ebp, esp,
// push ebx, push ecx): from it the caller without a frame pointer of its own is followed by its
// ESP, to the thread's first frame.
TEST(Unwind, TheCallerOfARealignedFrameIsFollowedFromTheEspItSaved)
{
    FakeTarget fake;
    const uint32_t realigned = FAKE_CALLER;
    const uint32_t outer = FAKE_BASE + 0x3000;
    fake.starts = {realigned, FAKE_CALLEE, outer};
    fake.Put(FAKE_CALLEE, {0xC3});
    fake.Put(realigned, {0x8D, 0x4C, 0x24, 0x04, 0x83, 0xE4, 0xF0, 0xFF, 0x71, 0xFC, 0x55, 0x89, 0xE5, 0x53, 0x51, 0x83,
                         0xEC, 0x1C});
    fake.PutCall(realigned + 18, FAKE_CALLEE);
    fake.Put(outer, {0x83, 0xEC, 0x1C});
    fake.PutCall(outer + 3, realigned);
    const uint32_t outer_esp = FAKE_ESP + 0x3C;  // before its call: ECX as the realigned frame saved it
    const uint32_t ebp = FAKE_ESP + 0x28;
    // ESP -> the return address into the realigned frame, its 0x1c bytes, the saved ECX and EBX,
    // at EBP the caller's EBP and the copy of the return address, the realignment's gap, the
    // return address into outer, outer's 0x1c bytes and the thread's first return address (0).
    fake.stack = {realigned + 23, 1, 2, 3, 4, 5, 6, 7, outer_esp, 9, 0x0BAD0BAD, outer + 8, 0x11111111, 0x11111111,
                  outer + 8, 1, 2, 3, 4, 5, 6, 7, 0};
    UnwindChain chain = Fake_Unwind(fake, FAKE_CALLEE, ebp);
    ASSERT_EQ(3, chain.frames_num);
    EXPECT_EQ(realigned, chain.functions[1]);
    EXPECT_EQ(outer, chain.functions[2]);
    EXPECT_TRUE(chain.reached_base);
}

// A loop entered by a jump over its body: the body is reached only by the branch back at its end,
// after the point sampled, which the decoding reads on to.
TEST(Unwind, APointThatOnlyALaterBranchReachesIsKnown)
{
    FakeTarget fake;
    fake.starts = {FAKE_CALLER, FAKE_CALLEE};
    // callee: push ebx, jmp test, body: inc eax, inc eax, test: dec ebx, jnz body, pop ebx, ret
    fake.Put(FAKE_CALLEE, {0x53, 0xEB, 0x02, 0x40, 0x40, 0x4B, 0x75, 0xFB, 0x5B, 0xC3});
    fake.PutCall(FAKE_CALLER, FAKE_CALLEE);
    fake.stack = {0x77777777, FAKE_CALLER + 5, 0, 0};
    UnwindChain chain = Fake_Unwind(fake, FAKE_CALLEE + 4, 0);
    ASSERT_EQ(2, chain.frames_num);
    EXPECT_EQ(FAKE_CALLEE, chain.functions[0]);
    EXPECT_EQ(FAKE_CALLER + 5, chain.frames[1]);
}

// A loop entered from two places keeps the state of the first branch to it, where EBP still held
// the caller's; the other path (mov ebp, eax) wrote EBP. The caller's EBP is then taken from where
// the function saved it, and the frame pointer of the caller's frame leads to the thread's base.
TEST(Unwind, TheCallersEbpComesFromItsSlotWhereTheFunctionSavedIt)
{
    FakeTarget fake;
    const uint32_t function = FAKE_CALLER, outer = FAKE_BASE + 0x3000;
    fake.starts = {function, FAKE_CALLEE, outer};
    fake.Put(FAKE_CALLEE, {0xC3});
    // push ebp, sub esp, 0x10, jmp to the call, mov ebp, eax, call the leaf, test eax, eax, jz back
    // to the mov, add esp, 0x10, pop ebp, ret
    fake.Put(function, {0x55, 0x83, 0xEC, 0x10, 0xEB, 0x02, 0x89, 0xC5});
    fake.PutCall(function + 8, FAKE_CALLEE);
    fake.Put(function + 13, {0x85, 0xC0, 0x74, 0xF5, 0x83, 0xC4, 0x10, 0x5D, 0xC3});
    fake.Put(outer, {0x55, 0x89, 0xE5});  // push ebp, mov ebp, esp, then the call
    fake.PutCall(outer + 3, function);
    const uint32_t outer_ebp = FAKE_ESP + 28;
    // ESP -> the return address into the function, its 0x10 bytes, the saved EBP (outer's frame
    // pointer) and the return address into outer; at outer's EBP the thread's first frame.
    fake.stack = {function + 13, 1, 2, 3, 4, outer_ebp, outer + 8, 0, 0};
    // EBP as the mov left it: into the function's locals, which lead nowhere.
    UnwindChain chain = Fake_Unwind(fake, FAKE_CALLEE, FAKE_ESP + 4);
    ASSERT_EQ(3, chain.frames_num);
    EXPECT_EQ(outer, chain.functions[2]);
    EXPECT_TRUE(chain.reached_base);
}

// Where a function without a frame pointer cannot be unwound, its EBP is its caller's frame pointer:
// following it would give the caller's caller as its caller, so the chain ends there.
TEST(Unwind, TheEbpOfAFunctionWithoutFramePointerIsNotFollowed)
{
    FakeTarget fake;
    fake.starts = {FAKE_CALLER, FAKE_CALLEE};
    fake.Put(FAKE_CALLEE, {0x53});  // push ebx
    fake.PutCall(FAKE_CALLER, FAKE_CALLEE);
    // ESP -> the saved EBX, a slot that is no return address; at EBP a frame pointer's frame
    // whose return address follows a call.
    fake.stack = {0x77777777, 0x12345678, 0, FAKE_CALLER + 5, 0, 0};
    UnwindChain chain = Fake_Unwind(fake, FAKE_CALLEE + 1, FAKE_ESP + 8);
    EXPECT_EQ(1, chain.frames_num);
    EXPECT_FALSE(chain.reached_base);
}

// A stdcall callee reached through a register is not known, so the sub of ESP that puts back what
// it took tells how much that was, also where GCC's scheduler put instructions between the two
// that leave ESP alone. The caller keeps no frame pointer: sub esp, 0x1c; call eax; ...; sub esp, 4;
// call the leaf. Sampled in the leaf, and right after call eax returned.
TEST(Unwind, ASubOfEspAfterACallThroughARegisterPutsBackWhatTheCalleeTook)
{
    struct PutBackCase {
        const char* title;
        std::initializer_list<uint8_t> between;
    };
    const PutBackCase cases[] = {
        {"the sub right after the call", {}},
        {"lea ecx, [ebx + 1] and mov edx, ecx between", {0x8D, 0x4B, 0x01, 0x89, 0xCA}},
    };
    for (const PutBackCase& put_back : cases) {
        SCOPED_TRACE(put_back.title);
        FakeTarget fake;
        fake.starts = {FAKE_CALLER, FAKE_CALLEE};
        fake.Put(FAKE_CALLEE, {0xC3});
        fake.Put(FAKE_CALLER, {0x83, 0xEC, 0x1C, 0xFF, 0xD0});
        uint32_t returned = FAKE_CALLER + 5;
        fake.Put(returned, put_back.between);
        uint32_t sub = returned + (uint32_t)put_back.between.size();
        fake.Put(sub, {0x83, 0xEC, 0x04});
        fake.PutCall(sub + 3, FAKE_CALLEE);
        // In the leaf: its return address, the caller's 0x1c bytes, the thread's first return
        // address (0), then words that no rule 4 bytes off may take for it.
        fake.stack = {sub + 8, 1, 2, 3, 4, 5, 6, 7, 0, 0x22222222, 0x33333333};
        UnwindChain in_leaf = Fake_Unwind(fake, FAKE_CALLEE, 0);
        ASSERT_EQ(2, in_leaf.frames_num);
        EXPECT_EQ(sub + 8, in_leaf.frames[1]);
        EXPECT_TRUE(in_leaf.reached_base);
        // Back from call eax, which took 4 of the 0x1c bytes.
        fake.stack.erase(fake.stack.begin(), fake.stack.begin() + 2);
        UnwindChain returned_chain = Fake_Unwind(fake, returned, 0);
        EXPECT_EQ(1, returned_chain.frames_num);
        EXPECT_TRUE(returned_chain.reached_base);
    }
}
