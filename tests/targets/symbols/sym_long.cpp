// Busy in one function whose name has 950 characters, so that its line in the report, with the
// module, the object and the figures, is longer than any fixed line buffer of 1024 characters.
#include "../sampling/smp_common.h"

#define SYM_LONG_10 "abcdefghij"
#define SYM_LONG_100 SYM_LONG_10 SYM_LONG_10 SYM_LONG_10 SYM_LONG_10 SYM_LONG_10 SYM_LONG_10 SYM_LONG_10 \
    SYM_LONG_10 SYM_LONG_10 SYM_LONG_10
// The C name of the symbol: "sym_long_" and 941 characters more make 950.
#define SYM_LONG_NAME "sym_long_" SYM_LONG_100 SYM_LONG_100 SYM_LONG_100 SYM_LONG_100 SYM_LONG_100 SYM_LONG_100 \
    SYM_LONG_100 SYM_LONG_100 SYM_LONG_100 SYM_LONG_10 SYM_LONG_10 SYM_LONG_10 SYM_LONG_10 "a"

extern "C" uint32_t Sym_LongSpin(uint32_t rounds) __asm__("_" SYM_LONG_NAME);

extern "C" __attribute__((noinline)) uint32_t Sym_LongSpin(uint32_t rounds)
{
    return Smp_Spin(0x3A4B5C6D, rounds);
}

int main()
{
    Smp_WorkUntilResults(Sym_LongSpin);
    return 0;
}
