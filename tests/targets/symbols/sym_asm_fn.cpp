// The sym_asm target's hot routine, written in assembly like libgcc's __chkstk_ms: its global
// label gets no function type in the symbol table (no .def with .type 32), and only assembly
// calls it, so no declaration in C gives it one either. It runs the busy loop of the other
// symbols targets for the number of rounds on the stack and returns the value in EAX; the seed
// comes from a routine of file scope (a label without .globl), a static symbol of no type.
asm(".text\n"
    ".globl _sym_asm_spin\n"
    "_sym_asm_spin:\n"
    "    call _sym_asm_seed\n"
    "    movl 4(%esp), %ecx\n"
    "    testl %ecx, %ecx\n"
    "    jz 2f\n"
    "1:  imull $1664525, %eax, %eax\n"
    "    addl $1013904223, %eax\n"
    "    decl %ecx\n"
    "    jnz 1b\n"
    "2:  ret\n"
    "_sym_asm_seed:\n"
    "    movl $0x0F1E2D3C, %eax\n"
    "    ret\n");
