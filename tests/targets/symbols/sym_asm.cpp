// Busy almost only in a routine written in assembly, until the profiler has written its first
// report; a 64-bit division brings in libgcc's division routine, an object without a file record.
#include "../sampling/smp_common.h"

static volatile uint64_t sym_asm_dividend = 0x123456789ABCDEFull;
static volatile uint64_t sym_asm_divisor = 0x12345;
volatile uint64_t sym_asm_quotient;

// Calls the routine as compiled code calls __chkstk_ms: from assembly, without a declaration.
static uint32_t Sym_Work(uint32_t rounds)
{
    uint32_t value;
    asm volatile("pushl %1\n\t"
                 "call _sym_asm_spin\n\t"
                 "addl $4, %%esp"
                 : "=a"(value)
                 : "r"(10 * rounds)
                 : "ecx", "memory", "cc");
    return value;
}

int main()
{
    sym_asm_quotient = sym_asm_dividend / sym_asm_divisor;
    Smp_WorkUntilResults(Sym_Work);
    return 0;
}
