// The stacks the sampler unwound, aggregated as they come: one record per distinct chain of
// functions with its count, in fixed tables; the collapsed file (stacks.txt) that flame-graph
// tools and speedscope read; and what the report asks of them: the callers of a function with
// their counts, and how many chains were followed to the thread's first frame.
#pragma once

#include <stdint.h>

const int32_t STACKS_MAX = 1 << 16;         // distinct stacks kept
const int32_t STACKS_FRAMES_MAX = 1 << 20;  // frames kept over all of them
const int32_t STACKS_NAME_MAX = 512;        // a frame's name in the file, terminator included

// Since the start or the last clearing.
extern int64_t stacks_samples;       // every chain added, the dropped ones included
extern int64_t stacks_reached_base;  // chains followed to the thread's first frame
extern int64_t stacks_dropped;       // chains not kept because a table was full
extern int32_t stacks_num;           // distinct stacks kept

// A chain of functions (or addresses), innermost first: frames[0] is the sampled function. The
// weight is the sampling intervals its read stood for; every count here sums weights. thread is
// the sampled thread's number in the run, or 0 where no thread is told: chains of two threads are
// two stacks, and the collapsed file names the thread as each stack's outermost frame. With the
// number of each frame's module record, which names the frame when the stacks are written,
// whatever lies at its address by then; a frame without one (-1, or no modules given) is named
// from what lies at its address.
void Stacks_Add(const uint32_t* frames, int32_t frames_num, bool reached_base, uint32_t weight = 1,
                uint32_t thread = 0, const int32_t* modules = nullptr);
void Stacks_Clear();

// One caller of a function, with the samples in which it called it; caller 0 stands for the
// samples whose chain ended at the function.
struct StacksCaller {
    uint32_t caller;
    int32_t module;  // the caller's module record, -1 where none is known
    int64_t count;
};

// The callers of the function [function, end) of that module record (or of none known): of the
// samples whose innermost frame is the function's start or, where the function is only an export,
// an address inside it. Most samples first, at most callers_max of them; returns how many were
// written, and their samples in all (those left out included) in samples.
int32_t Stacks_CallersOf(uint32_t function, uint32_t end, int32_t module, StacksCaller* callers, int32_t callers_max,
                         int64_t* samples);

// Writes the name of a frame of a module record (-1: the one at its address) ("module!function",
// or "module!+0x1a2b" where no function is known) into name (capacity bytes, terminated); false
// when it lies in no module.
typedef bool (*StacksNameFunction)(void* context, int32_t module, uint32_t address, char* name, int32_t capacity);

// Writes the name of the frame of a thread (its number in the run, as Stacks_Add took it) into name.
typedef bool (*StacksThreadNameFunction)(void* context, uint32_t thread, char* name, int32_t capacity);

// Writes the stacks in the collapsed format: a line per stack, its frames from the outermost to
// the innermost separated by ";" (the thread's frame first, where a stack has a thread and
// thread_of names it), a blank and its count, most samples first; the chains that were
// dropped as one line "[dropped] N". The file is written under a temporary name beside it and
// renamed into place, so a reader never sees half of it. False (with a line in the log) when it
// could not be written.
bool Stacks_WriteCollapsed(const char* path, StacksNameFunction name_of, void* context,
                           StacksThreadNameFunction thread_of = nullptr);
