// The sampling side of the stack unwinder: one thread of the target held just long enough to read
// its registers and its stack, then unwound; and the profiler's answers to the unwinder's
// questions, from the module records and from reads of the target's memory.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "sampling/unwind.h"

// Bytes of stack read above ESP at the most: under Wine a read of up to this size costs about as
// much as a smaller one (32 KB 79 to 82 us, 16 KB 66 to 83 us, 64 KB 120 to 127 us), and it holds
// the frames of most chains to the thread's first, also through a frame of 16 KB of state.
const uint32_t THREADSTACK_READ_MAX = 32768;

// The unwinder's questions answered from regdrag_images (module and function) and
// regdrag_process_handle (code bytes).
extern const UnwindTarget threadstack_target;

// Suspends the thread, reads its EIP, ESP and EBP and its stack from ESP up to the stack's base or
// THREADSTACK_READ_MAX bytes, and resumes it on every path. False when the thread could not be
// held or its registers read. The snapshot's bytes are this unit's, until its next snapshot.
bool ThreadStack_Snapshot(HANDLE process, HANDLE thread, UnwindSnapshot* snapshot);

// A snapshot, unwound once the thread runs again. False when there is none: then nothing was
// sampled. Otherwise eip is the sampled address and the chain holds at least it.
bool ThreadStack_Sample(HANDLE process, HANDLE thread, const UnwindTarget* target, uint32_t* eip,
                        UnwindChain* chain);

// A sample of the thread with its chain unwound: what the registering tick calls for a thread when
// callers are asked for. ThreadStack_AddCallers then puts the chain into the stacks
// (sampling/stacks) with the weight of its tick.
bool ThreadStack_SampleCallers(HANDLE thread, uint32_t* eip, UnwindChain* chain);
void ThreadStack_AddCallers(const UnwindChain* chain, uint32_t weight);

// The name of a frame of the stacks in its module record (a function's start, or a plain address
// where no function was known), as sampling/stacks asks it: "module!function",
// "module!export+0x1c" past an export's start, or "module!+0x1a2b".
bool ThreadStack_NameOf(void* context, int32_t module, uint32_t address, char* name, int32_t capacity);

// The frame that opens each stack of a thread in stacks.txt: "[thread 2, id 0x000004d2, started at
// app!worker]", its number in the run (in the order the sampler first met it), its id and the
// frame name of the address it was started at.
bool ThreadStack_ThreadName(void* context, uint32_t thread, char* name, int32_t capacity);

// Writes stacks.txt beside log.txt, with the frames named from the module records; false (with
// a line in the log) when it could not be written.
bool ThreadStack_WriteStacks();

// The stack base of every thread handle is kept; a handle whose thread has ended must be
// forgotten, as its value may come back for another thread.
void ThreadStack_ForgetThread(HANDLE thread);
