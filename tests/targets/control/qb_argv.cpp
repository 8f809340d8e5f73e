// Sample target: writes argv.txt into its current directory, holding each of its arguments (after
// its own name) on a line of its own, as its C runtime split its command line.
#include <stdio.h>

int main(int argc, char** argv)
{
    FILE* out = fopen("argv.txt", "wb");
    if (!out)
        return 2;
    for (int i = 1; i < argc; i++)
        fprintf(out, "%s\n", argv[i]);
    fclose(out);
    return 0;
}
