// Fuzz target: the unwinder on Capstone, through its public interface only. The input gives a
// module of code, a stack and the registers of two samples in it; each sample unwound with what
// was learnt of the code from the other must give the chain it gives when nothing is known.
#include <stdint.h>
#include <string.h>
#include <vector>

#include "sampling/unwind.h"

// Where the input's parts lie in the pretended address space.
static const uint32_t UNWINDFUZZ_CODE = 0x00401000;
static const uint32_t UNWINDFUZZ_STACK_BASE = 0x00130000;
static const size_t UNWINDFUZZ_HEAD = 20;  // two samples' EIP, ESP and EBP offsets, a function start, the sizes

struct UnwindFuzzScene {
    std::vector<uint8_t> code;
    std::vector<uint8_t> stack;
    uint32_t function_start;  // 0: the module knows no functions
};

static bool UnwindFuzz_FindPlace(void* context, uint32_t address, UnwindPlace* place)
{
    const UnwindFuzzScene* scene = (const UnwindFuzzScene*)context;
    if (address < UNWINDFUZZ_CODE || address - UNWINDFUZZ_CODE >= scene->code.size())
        return false;
    place->image_base = UNWINDFUZZ_CODE - 0x1000;
    place->function_start = scene->function_start && address >= scene->function_start ? scene->function_start : 0;
    return true;
}

static bool UnwindFuzz_ReadMemory(void* context, uint32_t address, void* buffer, uint32_t size)
{
    const UnwindFuzzScene* scene = (const UnwindFuzzScene*)context;
    const std::vector<uint8_t>* parts[] = {&scene->code, &scene->stack};
    const uint32_t starts[] = {UNWINDFUZZ_CODE, UNWINDFUZZ_STACK_BASE - (uint32_t)scene->stack.size()};
    for (int i = 0; i < 2; i++) {
        uint64_t end = (uint64_t)starts[i] + parts[i]->size();
        if (address >= starts[i] && (uint64_t)address + size <= end) {
            memcpy(buffer, parts[i]->data() + (address - starts[i]), size);
            return true;
        }
    }
    return false;
}

static uint16_t UnwindFuzz_Word(const uint8_t* data)
{
    return (uint16_t)(data[0] | data[1] << 8);
}

static bool UnwindFuzz_SameChain(const UnwindChain& a, const UnwindChain& b)
{
    return a.frames_num == b.frames_num && a.reached_base == b.reached_base &&
           memcmp(a.frames, b.frames, sizeof(uint32_t) * (size_t)a.frames_num) == 0 &&
           memcmp(a.functions, b.functions, sizeof(uint32_t) * (size_t)a.frames_num) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < UNWINDFUZZ_HEAD)
        return 0;
    UnwindFuzzScene scene;
    size_t code_size = UnwindFuzz_Word(data + 16) % (size - UNWINDFUZZ_HEAD + 1);
    scene.code.assign(data + UNWINDFUZZ_HEAD, data + UNWINDFUZZ_HEAD + code_size);
    scene.stack.assign(data + UNWINDFUZZ_HEAD + code_size, data + size);
    uint16_t start = UnwindFuzz_Word(data + 12);
    scene.function_start = start == 0xFFFF || scene.code.empty() ? 0 : UNWINDFUZZ_CODE + start % scene.code.size();
    const uint32_t stack_start = UNWINDFUZZ_STACK_BASE - (uint32_t)scene.stack.size();
    UnwindSnapshot samples[2];
    for (int i = 0; i < 2; i++) {
        const uint8_t* registers = data + 6 * i;
        uint32_t esp_offset = scene.stack.empty() ? 0 : UnwindFuzz_Word(registers + 2) % scene.stack.size();
        samples[i] = {UNWINDFUZZ_CODE + UnwindFuzz_Word(registers) % (uint32_t)(scene.code.size() + 16),
                      stack_start + esp_offset, stack_start + UnwindFuzz_Word(registers + 4),
                      scene.stack.data() + esp_offset, (uint32_t)scene.stack.size() - esp_offset,
                      UNWINDFUZZ_STACK_BASE};
    }
    const UnwindTarget target = {UnwindFuzz_FindPlace, UnwindFuzz_ReadMemory, &scene};
    static UnwindChain fresh[2], warm;
    for (int i = 0; i < 2; i++) {
        Unwind_ForgetCode();
        Unwind_Chain(&samples[i], &target, &fresh[i]);
    }
    for (int i = 0; i < 2; i++) {
        Unwind_ForgetCode();
        Unwind_Chain(&samples[1 - i], &target, &warm);
        Unwind_Chain(&samples[i], &target, &warm);
        if (!UnwindFuzz_SameChain(fresh[i], warm))
            __builtin_trap();
        Unwind_Chain(&samples[i], &target, &warm);
        if (!UnwindFuzz_SameChain(fresh[i], warm))
            __builtin_trap();
    }
    return 0;
}
