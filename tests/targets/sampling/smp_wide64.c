/* A 64-bit program without a C runtime: it only spins, until it is ended from outside. */
volatile unsigned long long smp_wide64_rounds = 0;

int smp_wide64_start(void)
{
    for (;;)
        smp_wide64_rounds++;
}
