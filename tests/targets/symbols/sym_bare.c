/* A program without a C runtime, for images that Clang and LLD link: two functions of its own. */
__attribute__((noinline)) int sym_bare_twice(int x)
{
    return x * 2;
}

int sym_bare_start(void)
{
    return sym_bare_twice(21);
}
