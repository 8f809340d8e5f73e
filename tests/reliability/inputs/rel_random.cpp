// Random numbers from a fixed seed: splitmix64, whose every seed starts a stream of its own.
#include "tests/reliability/inputs/rel_random.h"

CRelRandom::CRelRandom(uint64_t seed, uint64_t case_number) : state(seed ^ (case_number * 0x9E3779B97F4A7C15ull))
{
    Next();
}

uint32_t CRelRandom::Next()
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (uint32_t)((z ^ (z >> 31)) >> 16);
}

uint32_t CRelRandom::Below(uint32_t limit)
{
    return limit ? Next() % limit : 0;
}

bool CRelRandom::OneIn(uint32_t n)
{
    return Below(n) == 0;
}

std::string CRelRandom::Text(const std::string& alphabet, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; i++)
        text += alphabet[Below((uint32_t)alphabet.size())];
    return text;
}
