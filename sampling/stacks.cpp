// The unwound stacks, their callers and the collapsed file (stacks.h).
#include "sampling/stacks.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>

#include "base/log_file.h"
#include "sampling/unwind.h"

int64_t stacks_samples = 0;
int64_t stacks_reached_base = 0;
int64_t stacks_dropped = 0;
int32_t stacks_num = 0;

struct StacksRecord {
    uint32_t hash;
    int32_t first;  // its innermost frame in stacks_frames; the outer ones follow
    int32_t frames_num;
    uint32_t thread;  // its number in the run, 0 for none
    int64_t count;
};

static StacksRecord stacks_records[STACKS_MAX];
static uint32_t stacks_frames[STACKS_FRAMES_MAX];
static int32_t stacks_modules[STACKS_FRAMES_MAX];  // each frame's module record
static int32_t stacks_frames_used = 0;
// The index by hash, in open addressing: a record's number + 1, or 0 in a free slot. Twice as
// many slots as records keep it at most half full, so a probe always ends and stays short.
const uint32_t STACKS_SLOTS_MAX = 2 * STACKS_MAX;
static int32_t stacks_slots[STACKS_SLOTS_MAX];
static bool stacks_full_warning_shown = false;

static uint32_t Stacks_Hash(const uint32_t* frames, const int32_t* modules, int32_t frames_num, uint32_t thread)
{
    // FNV-1a over the thread and the words, then the final mix of MurmurHash3, so the low bits
    // that pick the slot depend on every frame.
    uint32_t hash = (2166136261u ^ thread) * 16777619u;
    for (int32_t i = 0; i < frames_num; i++)
        hash = (hash ^ frames[i] ^ ((uint32_t)modules[i] << 24)) * 16777619u;
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    return hash;
}

static bool Stacks_Equal(const StacksRecord* record, uint32_t hash, const uint32_t* frames, const int32_t* modules,
                         int32_t frames_num, uint32_t thread)
{
    return record->hash == hash && record->frames_num == frames_num && record->thread == thread &&
           memcmp(&stacks_frames[record->first], frames, frames_num * sizeof *frames) == 0 &&
           memcmp(&stacks_modules[record->first], modules, frames_num * sizeof *modules) == 0;
}

static int32_t* Stacks_Slot(uint32_t hash, const uint32_t* frames, const int32_t* modules, int32_t frames_num,
                            uint32_t thread)
{
    for (uint32_t slot = hash % STACKS_SLOTS_MAX;; slot = (slot + 1) % STACKS_SLOTS_MAX) {
        int32_t at = stacks_slots[slot];
        if (at == 0 || Stacks_Equal(&stacks_records[at - 1], hash, frames, modules, frames_num, thread))
            return &stacks_slots[slot];
    }
}

static void Stacks_Drop(uint32_t weight)
{
    stacks_dropped += weight;
    if (stacks_full_warning_shown)
        return;
    LogFile_Printf("\n----- Warning (only once showing) in 'Stacks_Add ()' :  the table of stacks is full (%d stacks, "
                   "%d frames); stacks not seen before are counted as dropped -----\n\n",
                   stacks_num, stacks_frames_used);
    stacks_full_warning_shown = true;
}

static const int32_t* Stacks_NoModules()
{
    static int32_t none[UNWIND_FRAMES_MAX];
    static bool filled = false;
    if (!filled)
        std::fill(none, none + UNWIND_FRAMES_MAX, -1);
    filled = true;
    return none;
}

void Stacks_Add(const uint32_t* frames, int32_t frames_num, bool reached_base, uint32_t weight, uint32_t thread,
                const int32_t* modules)
{
    AssertCheck(frames_num >= 1 && frames_num <= UNWIND_FRAMES_MAX,
                "frames_num >= 1 && frames_num <= UNWIND_FRAMES_MAX", "stacks", __LINE__);
    if (!modules)
        modules = Stacks_NoModules();
    stacks_samples += weight;
    if (reached_base)
        stacks_reached_base += weight;
    uint32_t hash = Stacks_Hash(frames, modules, frames_num, thread);
    int32_t* slot = Stacks_Slot(hash, frames, modules, frames_num, thread);
    if (*slot) {
        stacks_records[*slot - 1].count += weight;
        return;
    }
    if (stacks_num == STACKS_MAX || frames_num > STACKS_FRAMES_MAX - stacks_frames_used) {
        Stacks_Drop(weight);
        return;
    }
    memcpy(&stacks_frames[stacks_frames_used], frames, frames_num * sizeof *frames);
    memcpy(&stacks_modules[stacks_frames_used], modules, frames_num * sizeof *modules);
    stacks_records[stacks_num] = {hash, stacks_frames_used, frames_num, thread, weight};
    stacks_frames_used += frames_num;
    *slot = ++stacks_num;
}

// With the hit counters: a clearing starts a new aggregation, whose full table is told again.
void Stacks_Clear()
{
    memset(stacks_slots, 0, sizeof stacks_slots);
    stacks_num = 0;
    stacks_frames_used = 0;
    stacks_samples = 0;
    stacks_reached_base = 0;
    stacks_dropped = 0;
    stacks_full_warning_shown = false;
}

// ---- The callers of a function ----

static StacksCaller stacks_found[STACKS_MAX];

static int Stacks_ByCaller(const void* a, const void* b)
{
    const StacksCaller* left = (const StacksCaller*)a;
    const StacksCaller* right = (const StacksCaller*)b;
    if (left->caller != right->caller)
        return left->caller < right->caller ? -1 : 1;
    return left->module < right->module ? -1 : left->module > right->module;
}

// Most samples first; equal counts in the order of the callers' addresses, so the answer is the
// same for the same stacks.
static int Stacks_ByCount(const void* a, const void* b)
{
    const StacksCaller* left = (const StacksCaller*)a;
    const StacksCaller* right = (const StacksCaller*)b;
    if (left->count != right->count)
        return left->count > right->count ? -1 : 1;
    return Stacks_ByCaller(a, b);
}

// Sums the counts of each caller, which the sort by caller has put side by side.
static int32_t Stacks_SumCallers(StacksCaller* found, int32_t found_num)
{
    int32_t summed = 0;
    for (int32_t i = 0; i < found_num; i++) {
        if (summed > 0 && found[summed - 1].caller == found[i].caller && found[summed - 1].module == found[i].module)
            found[summed - 1].count += found[i].count;
        else
            found[summed++] = found[i];
    }
    return summed;
}

int32_t Stacks_CallersOf(uint32_t function, uint32_t end, int32_t module, StacksCaller* callers, int32_t callers_max,
                         int64_t* samples)
{
    int32_t found = 0;
    *samples = 0;
    for (int32_t i = 0; i < stacks_num; i++) {
        const StacksRecord* record = &stacks_records[i];
        int32_t record_module = stacks_modules[record->first];
        uint32_t innermost = stacks_frames[record->first];
        if (innermost < function || innermost >= end || (record_module != module && record_module >= 0))
            continue;
        bool called = record->frames_num > 1;
        uint32_t caller = called ? stacks_frames[record->first + 1] : 0;
        stacks_found[found++] = {caller, called ? stacks_modules[record->first + 1] : -1, record->count};
        *samples += record->count;
    }
    qsort(stacks_found, found, sizeof *stacks_found, Stacks_ByCaller);
    found = Stacks_SumCallers(stacks_found, found);
    qsort(stacks_found, found, sizeof *stacks_found, Stacks_ByCount);
    int32_t written = found < callers_max ? found : callers_max;
    memcpy(callers, stacks_found, written * sizeof *callers);
    return written;
}

// ---- The collapsed file ----

// Output through a buffer, so a file of many stacks takes few writes.
class CStacksWriter {
public:
    HANDLE file;
    bool failed = false;

    explicit CStacksWriter(HANDLE file_) : file(file_) {}
    void Put(const char* text, int32_t length);
    void Flush();

private:
    static const int32_t BUFFER_BYTES = 65536;
    char buffer[BUFFER_BYTES];
    int32_t used = 0;
};

void CStacksWriter::Put(const char* text, int32_t length)
{
    if (length > BUFFER_BYTES - used)
        Flush();
    AssertCheck(length <= BUFFER_BYTES, "length <= BUFFER_BYTES", "stacks", __LINE__);
    memcpy(buffer + used, text, length);
    used += length;
}

void CStacksWriter::Flush()
{
    DWORD written = 0;
    if (used && (!WriteFile(file, buffer, used, &written, NULL) || written != (DWORD)used))
        failed = true;
    used = 0;
}

// flamegraph.pl and speedscope split a line's count off at its last blank and its frames at ";".
// A ";" in a name becomes ":", as stackcollapse-perf.pl makes it, so a name never splits; blanks
// stay (C++ names have them), since the count follows the last blank of the line whatever the
// names hold. Line ends and other control characters would end or cut the line: they become "?".
static void Stacks_CleanName(char* name)
{
    for (char* at = name; *at; at++) {
        if (*at == ';')
            *at = ':';
        else if ((unsigned char)*at < 0x20)
            *at = '?';
    }
}

static void Stacks_PutFrame(CStacksWriter* writer, int32_t module, uint32_t address, StacksNameFunction name_of,
                            void* context)
{
    char name[STACKS_NAME_MAX];
    name[0] = 0;
    if (!name_of(context, module, address, name, STACKS_NAME_MAX))
        snprintf(name, sizeof name, "?!+0x%x", address);
    name[STACKS_NAME_MAX - 1] = 0;
    Stacks_CleanName(name);
    writer->Put(name, (int32_t)strlen(name));
}

// " count\n", the digits made here: the C runtime's snprintf does not agree with the compiler on
// how a 64-bit integer is named.
static void Stacks_PutCount(CStacksWriter* writer, int64_t count)
{
    char text[24];
    int32_t at = sizeof text;
    text[--at] = '\n';
    uint64_t left = count > 0 ? (uint64_t)count : 0;
    do {
        text[--at] = (char)('0' + left % 10);
        left /= 10;
    } while (left);
    text[--at] = ' ';
    writer->Put(text + at, (int32_t)sizeof text - at);
}

// The thread's frame and its ";", where the stack has a thread and the writer names threads.
static void Stacks_PutThread(CStacksWriter* writer, uint32_t thread, StacksThreadNameFunction thread_of, void* context)
{
    char name[STACKS_NAME_MAX];
    if (!thread || !thread_of || !thread_of(context, thread, name, STACKS_NAME_MAX))
        return;
    name[STACKS_NAME_MAX - 1] = 0;
    Stacks_CleanName(name);
    writer->Put(name, (int32_t)strlen(name));
    writer->Put(";", 1);
}

static void Stacks_PutStack(CStacksWriter* writer, const StacksRecord* record, StacksNameFunction name_of,
                            StacksThreadNameFunction thread_of, void* context)
{
    Stacks_PutThread(writer, record->thread, thread_of, context);
    for (int32_t i = record->frames_num - 1; i >= 0; i--) {
        Stacks_PutFrame(writer, stacks_modules[record->first + i], stacks_frames[record->first + i], name_of, context);
        if (i > 0)
            writer->Put(";", 1);
    }
    Stacks_PutCount(writer, record->count);
}

static int32_t stacks_order[STACKS_MAX];

// Most samples first, and in the order they were first seen where the counts are equal.
static int Stacks_ByRecordCount(const void* a, const void* b)
{
    int32_t left = *(const int32_t*)a, right = *(const int32_t*)b;
    if (stacks_records[left].count != stacks_records[right].count)
        return stacks_records[left].count > stacks_records[right].count ? -1 : 1;
    return left < right ? -1 : left > right;
}

static bool Stacks_WriteLines(HANDLE file, StacksNameFunction name_of, StacksThreadNameFunction thread_of,
                              void* context)
{
    for (int32_t i = 0; i < stacks_num; i++)
        stacks_order[i] = i;
    qsort(stacks_order, stacks_num, sizeof *stacks_order, Stacks_ByRecordCount);
    CStacksWriter writer(file);
    for (int32_t i = 0; i < stacks_num; i++)
        Stacks_PutStack(&writer, &stacks_records[stacks_order[i]], name_of, thread_of, context);
    if (stacks_dropped) {
        writer.Put("[dropped]", 9);
        Stacks_PutCount(&writer, stacks_dropped);
    }
    writer.Flush();
    return !writer.failed;
}

bool Stacks_WriteCollapsed(const char* path, StacksNameFunction name_of, void* context,
                           StacksThreadNameFunction thread_of)
{
    char temporary[MAX_PATH];
    int length = snprintf(temporary, sizeof temporary, "%s.tmp", path);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (length > 0 && length < (int)sizeof temporary)
        file = CreateFileA(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    bool written = file != INVALID_HANDLE_VALUE && Stacks_WriteLines(file, name_of, thread_of, context);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (written && MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING))
        return true;
    if (file != INVALID_HANDLE_VALUE)
        DeleteFileA(temporary);
    LogFile_Printf("\n----- Stacks_WriteCollapsed () :  can't write \"%s\" -----\n\n", path);
    return false;
}
