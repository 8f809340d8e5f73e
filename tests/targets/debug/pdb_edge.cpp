// A function whose time goes to code behind its end: pdb_edge lies alone in a section of its own
// that the linker puts just before the busy code of pdb_edge_tail's section, which has no symbol
// of the debug information (a local label of the assembler), and behind that the function
// pdb_after_edge. A map's range of pdb_edge would reach up to pdb_after_edge and take the busy
// code's hits; its extent in the debug information ends before it.
#include <stdint.h>

asm(".section .text$pdb_edge_2,\"xr\"\n"
    "pdb_edge_tail:\n"
    "  movl $0x0E0E0E0E, %eax\n"
    "1:\n"
    "  imull $1103515245, %eax, %eax\n"
    "  addl $12345, %eax\n"
    "  decl %ecx\n"
    "  jnz 1b\n"
    "  ret\n");

extern "C" __attribute__((noinline, section(".text$pdb_edge_1"))) uint32_t pdb_edge(uint32_t rounds)
{
    uint32_t value;
    asm volatile("call pdb_edge_tail" : "=a"(value) : "c"(rounds ? rounds : 1) : "edx", "memory");
    return value;
}

extern "C" __attribute__((noinline, section(".text$pdb_edge_3"))) uint32_t pdb_after_edge(uint32_t rounds)
{
    return rounds * 3 + 1;
}
