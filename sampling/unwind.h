// The stack unwinder: from a snapshot of one thread (EIP, ESP, EBP and its stack as read from ESP
// up), the chain of return addresses, innermost first. In a function whose start is known it
// decodes the code from the start to the address and follows what each instruction does to ESP
// and EBP, so the slot of the return address is known exactly, without frame pointers; far into a
// long function it decodes from the nearest of the points it keeps there instead; elsewhere,
// or where that cannot be sure, it follows the EBP chain, though only where EBP can be the frame's
// own frame pointer. A caller must be a return address in a module that a call ends at; where none
// holds, the chain ends with the frames found. What it learns of an address is kept, so an address
// is decoded once.
#pragma once

#include <stdint.h>

const int UNWIND_FRAMES_MAX = 256;
// A long function is decoded in stretches: the state at the first instruction at or after each
// multiple of this many bytes from its start is kept as a point, found by decoding the stretch
// before it from the point before that. An address is decoded from the last point before it, so
// no unwind decodes much more than a stretch for an address, whatever the function's size.
const uint32_t UNWIND_POINT_BYTES = 16384;
// Bytes decoded up to an address at the most: a stretch, and the instruction that straddles its end.
const uint32_t UNWIND_DECODE_BYTES_MAX = UNWIND_POINT_BYTES + 15;
// Points found for one address at the most; an address further into a function than these reach
// is named after its function and left to EBP, and the next unwind there goes on from the points
// found.
const int UNWIND_POINTS_PER_UNWIND_MAX = 4;

// One thread, as the sampler caught it.
struct UnwindSnapshot {
    uint32_t eip;
    uint32_t esp;
    uint32_t ebp;
    const uint8_t* stack;  // the stack's bytes from esp up
    uint32_t stack_bytes;
    uint32_t stack_base;   // the address just above the stack
};

// Where an address lies: its module's image base, and the start of the function that holds it.
struct UnwindPlace {
    uint32_t image_base;
    uint32_t function_start;  // 0 when the module knows no function there
    // The function is the nearest export before the address, which need not be the function that
    // holds it: a frame there keeps its own address, to be named with its distance (but for a
    // sampled address that the export's code leads to).
    bool function_is_export;
    int32_t module;           // the answerer's number for the module, handed back in the chain
};

// What the unwinder asks of the target; the profiler answers from its module records and with
// reads of the target's memory, the tests from code of their own process.
struct UnwindTarget {
    // false when the address lies in no module
    bool (*find_place)(void* context, uint32_t address, UnwindPlace* place);
    // false unless all the bytes could be read
    bool (*read_memory)(void* context, uint32_t address, void* buffer, uint32_t size);
    void* context;
};

struct UnwindChain {
    uint32_t frames[UNWIND_FRAMES_MAX];     // frames[0] is EIP, then the return addresses
    uint32_t functions[UNWIND_FRAMES_MAX];  // the start of each frame's function, or the frame's
                                            // own address where no function is known or where
                                            // the function is only an export before it
    int32_t modules[UNWIND_FRAMES_MAX];     // each frame's UnwindPlace::module, -1 in no module
    int32_t frames_num;
    bool reached_base;                      // the chain was followed to the thread's first frame
    uint32_t thread;                        // the sampled thread's number in the run, which the
                                            // sampler gives it (sampling/thread_stack); 0 for none
};

// Decodes of functions and of callees done since the start (or the last forgetting), and the
// bytes of code the decodes of functions went through.
extern int64_t unwind_decodes;
extern int64_t unwind_decoded_bytes;

void Unwind_Chain(const UnwindSnapshot* snapshot, const UnwindTarget* target, UnwindChain* chain);
// What was learnt of the code is dropped, as it must be when a module goes and another may come
// to the same addresses.
void Unwind_ForgetCode();
