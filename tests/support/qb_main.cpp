// main() of every test program: a probe when started with "--probe NAME [ARGUMENT]", GoogleTest
// otherwise.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

bool QbProbe_Dispatch(const char* name, const char* argument);

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "--probe") == 0) {
        if (!QbProbe_Dispatch(argv[2], argc >= 4 ? argv[3] : ""))
            return 98;
        fflush(stdout);
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
