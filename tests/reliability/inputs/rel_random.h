// Random numbers from a fixed seed, so that every generated case can be made again from its seed
// and its number alone.
#pragma once

#include <stdint.h>
#include <string>

class CRelRandom {
public:
    // The stream of one case: the corpus seed mixed with the case's number.
    CRelRandom(uint64_t seed, uint64_t case_number);

    uint32_t Next();
    uint32_t Below(uint32_t limit);  // 0 to limit - 1; 0 when limit is 0
    bool OneIn(uint32_t n);
    // `length` bytes, each drawn from `alphabet`.
    std::string Text(const std::string& alphabet, size_t length);

private:
    uint64_t state;
};
