// Bounded copies: cut texts, exact fits and capacities too small to hold anything.
#include <gtest/gtest.h>
#include <string.h>

#include "base/bounded_copy.h"

struct NarrowCase {
    const char* source;
    int capacity;
    bool fits;
    const char* copied;
};

TEST(StrCopyBounded, CutsAtCapacityAndTellsWhetherAllFit)
{
    const NarrowCase cases[] = {
        {"abc", 4, true, "abc"}, {"abc", 3, false, "ab"}, {"abc", 1, false, ""},
        {"", 1, true, ""},       {"abcdef", 100, true, "abcdef"},
    };
    for (const NarrowCase& c : cases) {
        char buffer[16];
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(c.fits, StrCopyBounded(buffer, c.source, c.capacity)) << c.source << " " << c.capacity;
        EXPECT_STREQ(c.copied, buffer);
    }
}

TEST(StrCopyBounded, WritesNothingBelowCapacityOne)
{
    char buffer[4] = "zzz";
    EXPECT_FALSE(StrCopyBounded(buffer, "a", 0));
    EXPECT_FALSE(StrCopyBounded(buffer, "a", -5));
    EXPECT_STREQ("zzz", buffer);
}

TEST(WStrCopyBounded, CapacityInBytesRoundedDownToEven)
{
    wchar_t buffer[8];
    EXPECT_TRUE(WStrCopyBounded(buffer, L"ab", 6));
    EXPECT_STREQ(L"ab", buffer);
    EXPECT_FALSE(WStrCopyBounded(buffer, L"ab", 5));  // 4 usable bytes: one character and the terminator
    EXPECT_STREQ(L"a", buffer);
    wcscpy(buffer, L"zz");
    EXPECT_FALSE(WStrCopyBounded(buffer, L"a", 1));
    EXPECT_STREQ(L"zz", buffer);
}
