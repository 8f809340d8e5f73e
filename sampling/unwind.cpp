// The stack unwinder (unwind.h).
#include "sampling/unwind.h"

#include <string.h>

#include <capstone/capstone.h>

#include "base/log_file.h"

int64_t unwind_decodes = 0;
int64_t unwind_decoded_bytes = 0;

// How the caller's frame is found at one address.
enum : uint8_t {
    UNWIND_RULE_NONE,  // not from the code: only the EBP chain can say
    UNWIND_RULE_ESP,   // the return address lies at ESP + cfa_offset
    UNWIND_RULE_EBP,   // the return address lies at EBP + cfa_offset (a frame pointer)
};
// Where the caller's EBP is at that address.
enum : uint8_t {
    UNWIND_EBP_SAME,   // EBP still holds it
    UNWIND_EBP_SAVED,  // it lies saved_ebp bytes below the return address's slot
    UNWIND_EBP_LOST,
};

// What is known of one address, kept so that it is decoded once.
struct UnwindRule {
    uint32_t function;     // the start of its function, or the address itself where none is known
    uint32_t image_base;   // of its module
    uint32_t call_module;  // the image base of the module the call before it goes to; 0: not known
    int32_t module;        // the target's number for its module
    int32_t cfa_offset;
    int32_t saved_ebp;
    uint8_t kind;
    uint8_t ebp;
    bool in_module;
    bool after_call;       // a call instruction ends at the address: it can be a return address
    bool ebp_chain;        // where the rule cannot say, EBP may be followed from here
    bool realigned;        // the frame was realigned: the caller's ESP is not known from the CFA...
    int32_t realigned_esp_slot;   // ...but from the word this many bytes below EBP, where it is not 0:
    int32_t realigned_esp_delta;  // the caller's ESP is that word plus this
};

// Addresses learnt, in open addressing. The table is emptied when it is three quarters full,
// which bounds both its size and its probes; the hot addresses come back after one decode each.
const uint32_t UNWIND_CACHE_MAX = 1u << 15;
const uint32_t UNWIND_CACHE_FILL_MAX = UNWIND_CACHE_MAX / 4 * 3;

struct UnwindCacheEntry {
    uint32_t address;  // 0 in a free slot: no module lies at address 0
    bool innermost;    // learnt for an EIP rather than for a return address
    UnwindRule rule;
};

class CUnwindCache {
public:
    bool Find(uint32_t address, bool innermost, UnwindRule* rule) const;
    void Store(uint32_t address, bool innermost, const UnwindRule& rule);
    void Clear();

private:
    UnwindCacheEntry entries[UNWIND_CACHE_MAX];
    uint32_t used = 0;
    // Fibonacci hashing spreads neighbouring addresses over the table.
    static uint32_t Slot(uint32_t address, bool innermost)
    {
        return ((address ^ (uint32_t)innermost) * 2654435761u) >> 17;
    }
};
static_assert(UNWIND_CACHE_MAX == 1u << (32 - 17), "the slot takes the top 15 bits of the hash");

bool CUnwindCache::Find(uint32_t address, bool innermost, UnwindRule* rule) const
{
    for (uint32_t slot = Slot(address, innermost);; slot = (slot + 1) % UNWIND_CACHE_MAX) {
        const UnwindCacheEntry& entry = entries[slot];
        if (entry.address == 0)
            return false;
        if (entry.address == address && entry.innermost == innermost) {
            *rule = entry.rule;
            return true;
        }
    }
}

void CUnwindCache::Store(uint32_t address, bool innermost, const UnwindRule& rule)
{
    if (address == 0)
        return;
    if (used >= UNWIND_CACHE_FILL_MAX)
        Clear();
    uint32_t slot = Slot(address, innermost);
    while (entries[slot].address != 0)
        slot = (slot + 1) % UNWIND_CACHE_MAX;
    entries[slot] = {address, innermost, rule};
    used++;
}

void CUnwindCache::Clear()
{
    memset(entries, 0, sizeof entries);
    used = 0;
}

static CUnwindCache unwind_rules;
// The bytes of arguments that a callee's ret takes off the stack (stdcall, thiscall), by the
// callee's address: in the rule's cfa_offset, with in_module telling whether its ret was found.
static CUnwindCache unwind_callees;

// ---- The decoder ----

static csh unwind_capstone;
static cs_insn* unwind_insn;         // the instruction of the function being decoded
static cs_insn* unwind_callee_insn;  // the instruction of a callee looked into meanwhile
static bool unwind_capstone_open = false;
// The code after an address that is decoded too, for the branches back to before it.
const uint32_t UNWIND_LOOKAHEAD_BYTES = 4096;
const uint32_t UNWIND_CODE_BYTES_MAX = UNWIND_DECODE_BYTES_MAX + UNWIND_LOOKAHEAD_BYTES;
static uint8_t unwind_code[UNWIND_CODE_BYTES_MAX];

// Capstone is opened at the first decode, so a run without unwinding never pays for it.
static void Unwind_OpenDecoder()
{
    if (unwind_capstone_open)
        return;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &unwind_capstone) != CS_ERR_OK)
        FatalError("Unwind_OpenDecoder () :  can't open the x86 decoder");
    // The operands and the registers each instruction writes are what the tracking reads.
    cs_option(unwind_capstone, CS_OPT_DETAIL, CS_OPT_ON);
    unwind_insn = cs_malloc(unwind_capstone);
    unwind_callee_insn = cs_malloc(unwind_capstone);
    if (!unwind_insn || !unwind_callee_insn)
        FatalError("Unwind_OpenDecoder () :  no memory for the decoder");
    unwind_capstone_open = true;
}

static bool Unwind_IsReg(const cs_x86_op* op, x86_reg reg)
{
    return op->type == X86_OP_REG && op->reg == reg;
}

// ---- Following ESP and EBP through a function ----

// Where EBP stands at a point of the function.
enum : uint8_t {
    UNWIND_TRACK_CALLER,  // it still holds the caller's EBP
    UNWIND_TRACK_FRAME,   // it is this function's frame pointer
    // It is the frame pointer of a frame that was realigned before (and esp, -16): GCC's main
    // (and every function of Wine's that the system's callers may call with any alignment) pushes
    // a copy of the return address and the caller's EBP, and sets EBP there, so that EBP leads on
    // as in a plain frame; the caller's ESP is known only where the copy of it in ECX
    // (lea ecx, [esp + 4] before the realignment) was saved below EBP (push ecx). Pushes then
    // count from EBP down.
    UNWIND_TRACK_REALIGNED,
    UNWIND_TRACK_OTHER,   // it holds anything else
};
// The state at one point, relative to the CFA: the address of the return address's slot, which
// is where ESP pointed when the function was entered. The amounts are 64-bit, so that no run of
// made-up immediates can overflow them; a rule takes them only within a frame's bound.
struct UnwindState {
    bool known;         // false where the code is reached only from where it is not followed
    bool esp_known;
    int64_t pushed;     // ESP = CFA - pushed
    uint8_t ebp;
    int64_t ebp_frame;  // with UNWIND_TRACK_FRAME: EBP = CFA - ebp_frame
    int64_t saved_ebp;  // the caller's EBP was pushed at CFA - saved_ebp; 0 while it is not
    bool eax_known;     // EAX holds eax (for the size that ___chkstk_ms is given)
    int64_t eax;
    uint8_t untouched;       // EBX, ESI and EDI that still hold the caller's values (bits)
    int64_t arguments;       // bytes pushed since the last call or other move of ESP, saves left out
    // The instruction before was a call, whose callee's ret is still to be taken into account:
    // at a return address the callee has not returned yet.
    bool after_call;
    bool callee_known;
    int64_t callee_pops;     // the bytes its ret takes, where the callee is known
    int64_t call_arguments;  // the bytes pushed for it, where it is not
    bool ecx_known;          // ECX = CFA + ecx
    int64_t ecx;
    int64_t saved_ecx;       // in a realigned frame, ECX (CFA + saved_ecx_cfa) was saved at EBP - saved_ecx; or 0
    int64_t saved_ecx_cfa;
};

const uint8_t UNWIND_EBX = 1, UNWIND_ESI = 2, UNWIND_EDI = 4;

static const UnwindState UNWIND_ENTRY_STATE = {true, true, 0, UNWIND_TRACK_CALLER, 0, 0, false, 0,
                                               UNWIND_EBX | UNWIND_ESI | UNWIND_EDI, 0, false, false, 0, 0};

// The states at the targets of branches, by the target's offset from the function's start.
const int UNWIND_TARGETS_MAX = 1024;
static UnwindState unwind_target_states[UNWIND_TARGETS_MAX];
static uint32_t unwind_target_offsets[UNWIND_TARGETS_MAX];
static int32_t unwind_targets_num = 0;
static int16_t unwind_target_at[UNWIND_CODE_BYTES_MAX];  // index + 1 of an offset's state, or 0
static_assert(UNWIND_TARGETS_MAX < 32767, "a target's index + 1 fits unwind_target_at");

static void Unwind_RecordTarget(uint32_t offset, uint32_t length, const UnwindState* state)
{
    if (offset >= length || unwind_target_at[offset] || unwind_targets_num == UNWIND_TARGETS_MAX)
        return;
    unwind_target_states[unwind_targets_num] = *state;
    unwind_target_states[unwind_targets_num].after_call = false;
    unwind_target_offsets[unwind_targets_num] = offset;
    unwind_target_at[offset] = (int16_t)++unwind_targets_num;
}

static void Unwind_ForgetTargets()
{
    for (int32_t i = 0; i < unwind_targets_num; i++)
        unwind_target_at[unwind_target_offsets[i]] = 0;
    unwind_targets_num = 0;
}

// Where a branch lands, its recorded state holds: a fall-through that disagrees is one that never
// runs, after a call that does not return. A pass ends at the end of the code read, which may be
// the end of the buffer: no target lies there.
static void Unwind_Merge(UnwindState* state, uint32_t offset)
{
    if (offset >= UNWIND_CODE_BYTES_MAX)
        return;
    int16_t at = unwind_target_at[offset];
    if (at)
        *state = unwind_target_states[at - 1];
}

static void Unwind_EbpWritten(UnwindState* state)
{
    state->ebp = UNWIND_TRACK_OTHER;
}

static uint8_t Unwind_SavedBit(unsigned int reg)
{
    return reg == X86_REG_EBX ? UNWIND_EBX : reg == X86_REG_ESI ? UNWIND_ESI : reg == X86_REG_EDI ? UNWIND_EDI : 0;
}

static int32_t Unwind_OperandBytes(const cs_insn* insn)
{
    // Only an operand-size prefix makes a push or a pop move 2 bytes in 32-bit code.
    return insn->detail->x86.prefix[2] == X86_PREFIX_OPSIZE ? 2 : 4;
}

// A push of a register that still holds the caller's value saves it; any other push may be an
// argument of the next call.
static void Unwind_Push(UnwindState* state, const cs_insn* insn)
{
    int64_t bytes = Unwind_OperandBytes(insn);
    state->pushed += bytes;
    const cs_x86_op* op = &insn->detail->x86.operands[0];
    bool caller_ebp = Unwind_IsReg(op, X86_REG_EBP) && state->ebp == UNWIND_TRACK_CALLER;
    if (caller_ebp && state->saved_ebp == 0)
        state->saved_ebp = state->pushed;
    bool saves = caller_ebp || (op->type == X86_OP_REG && (Unwind_SavedBit(op->reg) & state->untouched));
    if (!saves)
        state->arguments += bytes;
    bool saves_esp = state->ebp == UNWIND_TRACK_REALIGNED && Unwind_IsReg(op, X86_REG_ECX) && state->ecx_known;
    if (saves_esp && state->saved_ecx == 0) {
        state->saved_ecx = state->pushed;
        state->saved_ecx_cfa = state->ecx;
    }
}

static void Unwind_Pop(UnwindState* state, const cs_insn* insn)
{
    const cs_x86_op* op = &insn->detail->x86.operands[0];
    if (Unwind_IsReg(op, X86_REG_EBP)) {
        bool restores = state->ebp == UNWIND_TRACK_REALIGNED ||
                        (state->ebp != UNWIND_TRACK_CALLER && state->saved_ebp == state->pushed);
        if (restores) {
            state->ebp = UNWIND_TRACK_CALLER;
            state->saved_ebp = 0;
        } else {
            Unwind_EbpWritten(state);
        }
    }
    int64_t bytes = Unwind_OperandBytes(insn);
    state->pushed -= bytes;
    state->arguments = state->arguments > bytes ? state->arguments - bytes : 0;
    if (op->type == X86_OP_REG)
        state->untouched &= ~Unwind_SavedBit(op->reg);
    if (Unwind_IsReg(op, X86_REG_ESP))
        state->esp_known = false;
    if (Unwind_IsReg(op, X86_REG_ECX))
        state->ecx_known = false;
}

// leave is mov esp, ebp and pop ebp.
static void Unwind_Leave(UnwindState* state)
{
    if (state->ebp != UNWIND_TRACK_FRAME) {
        state->esp_known = false;
        state->ebp = state->ebp == UNWIND_TRACK_REALIGNED ? UNWIND_TRACK_CALLER : UNWIND_TRACK_OTHER;
        return;
    }
    state->pushed = state->ebp_frame;
    state->esp_known = true;
    if (state->saved_ebp == state->pushed) {
        state->ebp = UNWIND_TRACK_CALLER;
        state->saved_ebp = 0;
    } else {
        Unwind_EbpWritten(state);
    }
    state->pushed -= 4;
}

// enter size, 0 is push ebp, mov ebp, esp and sub esp, size; a nesting level copies frame pointers
// of outer procedures, which compiled C and C++ never asks for.
static void Unwind_Enter(UnwindState* state, const cs_insn* insn)
{
    const cs_x86* x86 = &insn->detail->x86;
    if (state->ebp == UNWIND_TRACK_CALLER && state->saved_ebp == 0)
        state->saved_ebp = state->pushed + 4;
    state->pushed += 4;
    state->ebp = UNWIND_TRACK_FRAME;
    state->ebp_frame = state->pushed;
    state->pushed += x86->operands[0].imm;
    if (x86->op_count > 1 && x86->operands[1].imm != 0)
        state->esp_known = false;
}

// ESP moved by an immediate, by EAX when EAX is known (the frame of more than a page, whose size
// ___chkstk_ms is given in EAX and which is then taken with sub esp, eax), or in a way not followed.
static void Unwind_AddSubEsp(UnwindState* state, const cs_insn* insn, int64_t sign)
{
    const cs_x86_op* value = &insn->detail->x86.operands[1];
    if (value->type == X86_OP_IMM) {
        state->pushed += sign * value->imm;
    } else if (Unwind_IsReg(value, X86_REG_EAX) && state->eax_known) {
        state->pushed += sign * state->eax;
    } else {
        state->esp_known = false;
    }
}

// lea esp, [esp + d], lea esp, [ebp + d] and lea ebp, [esp + d].
static void Unwind_Lea(UnwindState* state, const cs_insn* insn)
{
    const cs_x86* x86 = &insn->detail->x86;
    const x86_op_mem* mem = &x86->operands[1].mem;
    bool plain = mem->index == X86_REG_INVALID && mem->segment == X86_REG_INVALID;
    bool from_esp = plain && mem->base == X86_REG_ESP && state->esp_known;
    bool from_frame = plain && mem->base == X86_REG_EBP && state->ebp == UNWIND_TRACK_FRAME;
    int64_t d = mem->disp;
    if (!Unwind_IsReg(&x86->operands[0], X86_REG_ESP)) {
        if (from_esp) {
            state->ebp = UNWIND_TRACK_FRAME;
            state->ebp_frame = state->pushed - d;
        } else {
            Unwind_EbpWritten(state);
        }
    } else if (from_esp) {
        state->pushed -= d;
    } else if (from_frame) {
        state->pushed = state->ebp_frame - d;
        state->esp_known = true;
    } else {
        state->esp_known = false;
    }
}

// mov ebp, esp sets up the frame pointer; mov esp, ebp takes the frame down.
static bool Unwind_Mov(UnwindState* state, const cs_insn* insn)
{
    const cs_x86* x86 = &insn->detail->x86;
    const cs_x86_op* to = &x86->operands[0];
    const cs_x86_op* from = &x86->operands[1];
    if (Unwind_IsReg(to, X86_REG_EBP) && Unwind_IsReg(from, X86_REG_ESP) && state->esp_known) {
        state->ebp = UNWIND_TRACK_FRAME;
        state->ebp_frame = state->pushed;
    } else if (Unwind_IsReg(to, X86_REG_EBP) && Unwind_IsReg(from, X86_REG_ESP) && state->ebp == UNWIND_TRACK_CALLER) {
        state->ebp = UNWIND_TRACK_REALIGNED;
        state->pushed = 0;
    } else if (Unwind_IsReg(to, X86_REG_ESP) && Unwind_IsReg(from, X86_REG_EBP) &&
               state->ebp == UNWIND_TRACK_FRAME) {
        state->pushed = state->ebp_frame;
        state->esp_known = true;
    } else if (Unwind_IsReg(to, X86_REG_EAX) && from->type == X86_OP_IMM) {
        state->eax_known = true;
        state->eax = from->imm;
    } else {
        return false;
    }
    return true;
}

// Any other instruction: what it writes of ESP, EBP and EAX is no longer followed.
static void Unwind_OtherWrites(UnwindState* state, const cs_insn* insn)
{
    cs_regs read, written;
    uint8_t read_num = 0, written_num = 0;
    if (cs_regs_access(unwind_capstone, insn, read, &read_num, written, &written_num) != CS_ERR_OK) {
        state->esp_known = false;
        Unwind_EbpWritten(state);
        return;
    }
    for (int i = 0; i < written_num; i++) {
        if (written[i] == X86_REG_ESP)
            state->esp_known = false;
        else if (written[i] == X86_REG_EBP)
            Unwind_EbpWritten(state);
        else if (written[i] == X86_REG_EAX || written[i] == X86_REG_AX || written[i] == X86_REG_AL ||
                 written[i] == X86_REG_AH)
            state->eax_known = false;
        else if (written[i] == X86_REG_ECX || written[i] == X86_REG_CX || written[i] == X86_REG_CL ||
                 written[i] == X86_REG_CH)
            state->ecx_known = false;
        state->untouched &= ~Unwind_SavedBit(written[i]);
    }
}

// lea ecx, [esp + d], as a realignment begins: ECX holds the caller's ESP to be.
static bool Unwind_LeaEcx(UnwindState* state, const cs_insn* insn)
{
    const cs_x86* x86 = &insn->detail->x86;
    if (insn->id != X86_INS_LEA || x86->op_count != 2 || !Unwind_IsReg(&x86->operands[0], X86_REG_ECX))
        return false;
    const x86_op_mem* mem = &x86->operands[1].mem;
    state->ecx_known = state->esp_known && mem->base == X86_REG_ESP && mem->index == X86_REG_INVALID &&
                       mem->segment == X86_REG_INVALID;
    state->ecx = mem->disp - state->pushed;
    return true;
}

static void Unwind_Arithmetic(UnwindState* state, const cs_insn* insn)
{
    const cs_x86* x86 = &insn->detail->x86;
    if (Unwind_LeaEcx(state, insn))
        return;
    bool to_esp = x86->op_count == 2 && Unwind_IsReg(&x86->operands[0], X86_REG_ESP);
    if (insn->id == X86_INS_SUB && to_esp)
        Unwind_AddSubEsp(state, insn, +1);
    else if (insn->id == X86_INS_ADD && to_esp)
        Unwind_AddSubEsp(state, insn, -1);
    else if (insn->id == X86_INS_LEA && x86->op_count == 2 &&
             (to_esp || Unwind_IsReg(&x86->operands[0], X86_REG_EBP)))
        Unwind_Lea(state, insn);
    else if (insn->id != X86_INS_MOV || x86->op_count != 2 || !Unwind_Mov(state, insn))
        Unwind_OtherWrites(state, insn);
}

// ---- Callees that take their arguments off the stack ----

const uint32_t UNWIND_CALLEE_BYTES_MAX = 2048;
const int UNWIND_CALLEE_JUMPS_MAX = 2;  // import thunks and jumps to the real function followed
static uint8_t unwind_callee_code[UNWIND_CALLEE_BYTES_MAX];

// The address a call or jump goes to, where the instruction names it: an immediate, or a pointer
// at a fixed address (the import table).
static bool Unwind_BranchTarget(const UnwindTarget* target, const cs_x86_op* op, uint32_t* to)
{
    if (op->type == X86_OP_IMM) {
        *to = (uint32_t)op->imm;
        return true;
    }
    bool absolute = op->type == X86_OP_MEM && op->mem.base == X86_REG_INVALID &&
                    op->mem.index == X86_REG_INVALID && op->mem.segment == X86_REG_INVALID;
    return absolute && target->read_memory(target->context, (uint32_t)op->mem.disp, to, sizeof *to);
}

// Reads up to size bytes, fewer where the readable memory ends before (at a page's end).
static uint32_t Unwind_ReadUpTo(const UnwindTarget* target, uint32_t address, uint8_t* buffer, uint32_t size)
{
    if (target->read_memory(target->context, address, buffer, size))
        return size;
    uint32_t to_page_end = 4096 - (address & 4095);
    if (to_page_end < size && target->read_memory(target->context, address, buffer, to_page_end))
        return to_page_end;
    return 0;
}

// A callee ends at the first ret or jump past every forward branch seen in it within the bytes
// read; a ret before that says how many bytes of arguments it takes. A jump there is followed into
// the function it goes to.
static bool Unwind_ScanCallee(const UnwindTarget* target, uint32_t address, int jumps, int64_t* pops)
{
    uint32_t size = Unwind_ReadUpTo(target, address, unwind_callee_code, UNWIND_CALLEE_BYTES_MAX);
    const uint8_t* code = unwind_callee_code;
    size_t left = size;
    uint64_t at = address;
    uint32_t furthest = address;
    while (cs_disasm_iter(unwind_capstone, &code, &left, &at, unwind_callee_insn)) {
        const cs_insn* insn = unwind_callee_insn;
        const cs_x86_op* op = &insn->detail->x86.operands[0];
        if (insn->id == X86_INS_RET) {
            *pops = insn->detail->x86.op_count ? op->imm : 0;
            return true;
        }
        bool ends = insn->address >= furthest;
        uint32_t to = 0;
        bool has_target = Unwind_BranchTarget(target, op, &to);
        if (insn->id == X86_INS_JMP && ends)
            return has_target && jumps < UNWIND_CALLEE_JUMPS_MAX && Unwind_ScanCallee(target, to, jumps + 1, pops);
        if (cs_insn_group(unwind_capstone, insn, X86_GRP_JUMP) && op->type == X86_OP_IMM && to > furthest &&
            to - address < size)
            furthest = to;
    }
    return false;
}

// A ret takes at most 65535 bytes: its operand has 16 bits.
static bool Unwind_CalleePops(const UnwindTarget* target, uint32_t callee, int64_t* pops)
{
    UnwindRule known;
    if (!unwind_callees.Find(callee, false, &known)) {
        unwind_decodes++;
        known = {};
        int64_t found = 0;
        known.in_module = Unwind_ScanCallee(target, callee, 0, &found);
        known.cfa_offset = (int32_t)found;
        unwind_callees.Store(callee, false, known);
    }
    *pops = known.cfa_offset;
    return known.in_module;
}

// call $+5 pushes its own end, to be popped as the code's address; any other call leaves ESP
// where it was, less what the callee's ret takes.
static void Unwind_Call(UnwindState* state, const cs_insn* insn, const UnwindTarget* target)
{
    uint32_t end = (uint32_t)insn->address + insn->size;
    uint32_t callee = 0;
    bool has_callee = Unwind_BranchTarget(target, &insn->detail->x86.operands[0], &callee);
    if (has_callee && callee == end) {
        state->pushed += 4;
        return;
    }
    state->after_call = true;
    state->callee_known = has_callee && Unwind_CalleePops(target, callee, &state->callee_pops);
    state->call_arguments = state->arguments;
    state->arguments = 0;
    state->ecx_known = false;
    // ___chkstk_ms keeps EAX, the size it is given; the result of any other callee is never taken
    // off ESP without more work on it.
    state->eax_known = state->eax_known && has_callee;
}

// The state at the last indirect jump of a pass: the cases of a switch, which only its table
// reaches, are entered with it.
static UnwindState unwind_switch_state;

// A direct branch hands its state to its target. After an unconditional one the code is reached
// from elsewhere: from a branch seen, from the table of a switch, or else it is not followed.
static void Unwind_Jump(UnwindState* state, const cs_insn* insn, uint32_t start, uint32_t length)
{
    const cs_x86_op* op = &insn->detail->x86.operands[0];
    if (op->type == X86_OP_IMM)
        Unwind_RecordTarget((uint32_t)op->imm - start, length, state);
    if (insn->id != X86_INS_JMP && insn->id != X86_INS_LJMP)
        return;
    if (op->type != X86_OP_IMM)
        unwind_switch_state = *state;
    state->known = false;
}

static bool Unwind_EndsFlow(unsigned int id)
{
    return id == X86_INS_RET || id == X86_INS_RETF || id == X86_INS_IRET || id == X86_INS_IRETD ||
           id == X86_INS_INT3 || id == X86_INS_UD2 || id == X86_INS_UD2B || id == X86_INS_HLT;
}

static bool Unwind_IsEspImmediate(const cs_insn* insn, unsigned int id)
{
    const cs_x86* x86 = &insn->detail->x86;
    return insn->id == id && x86->op_count == 2 && Unwind_IsReg(&x86->operands[0], X86_REG_ESP) &&
           x86->operands[1].type == X86_OP_IMM;
}

// GCC's scheduler may place instructions between a call and the sub of ESP that puts back what
// its callee took; they leave ESP alone.
const int UNWIND_PUT_BACK_INSNS_MAX = 8;
const uint32_t UNWIND_PUT_BACK_BYTES_MAX = 64;

static bool Unwind_LeavesEsp(const cs_insn* insn)
{
    if (insn->id == X86_INS_CALL || Unwind_EndsFlow(insn->id) || cs_insn_group(unwind_capstone, insn, X86_GRP_JUMP))
        return false;
    cs_regs read, written;
    uint8_t read_num = 0, written_num = 0;
    if (cs_regs_access(unwind_capstone, insn, read, &read_num, written, &written_num) != CS_ERR_OK)
        return false;
    for (int i = 0; i < read_num; i++)
        if (read[i] == X86_REG_ESP || read[i] == X86_REG_SP)
            return false;
    for (int i = 0; i < written_num; i++)
        if (written[i] == X86_REG_ESP || written[i] == X86_REG_SP)
            return false;
    return true;
}

// The bytes that a sub of ESP after the call puts back, from the code that follows the call.
static int64_t Unwind_PutBack(const uint8_t* code, size_t left, uint64_t at)
{
    for (int i = 0; i < UNWIND_PUT_BACK_INSNS_MAX && cs_disasm_iter(unwind_capstone, &code, &left, &at, unwind_callee_insn); i++) {
        if (Unwind_IsEspImmediate(unwind_callee_insn, X86_INS_SUB))
            return unwind_callee_insn->detail->x86.operands[1].imm;
        if (!Unwind_LeavesEsp(unwind_callee_insn))
            return 0;
    }
    return 0;
}

static bool Unwind_AddsToEsp(const uint8_t* code, size_t left, uint64_t at)
{
    return cs_disasm_iter(unwind_capstone, &code, &left, &at, unwind_callee_insn) &&
           Unwind_IsEspImmediate(unwind_callee_insn, X86_INS_ADD);
}

// After a call, the callee's ret has taken what it takes: its pops, where the callee is known.
// Where it is not, the code that follows the call tells. Where arguments were pushed for it, an
// add of ESP right after the call takes them off (cdecl), and without one the callee took them
// (stdcall). Where they were stored below ESP, as GCC passes them, a sub of ESP puts back what the
// callee took.
static void Unwind_Settle(UnwindState* state, const uint8_t* code, size_t left, uint64_t at)
{
    if (!state->after_call)
        return;
    state->after_call = false;
    if (state->callee_known)
        state->pushed -= state->callee_pops;
    else if (state->call_arguments == 0)
        state->pushed -= Unwind_PutBack(code, left, at);
    else if (!Unwind_AddsToEsp(code, left, at))
        state->pushed -= state->call_arguments;
}

static void Unwind_Dispatch(UnwindState* state, const cs_insn* insn, uint32_t start, uint32_t length,
                            const UnwindTarget* target)
{
    unsigned int id = insn->id;
    // pushal and popal save and restore EBP with the rest: what EBP stood for stays.
    if (id == X86_INS_PUSH)
        Unwind_Push(state, insn);
    else if (id == X86_INS_POP)
        Unwind_Pop(state, insn);
    else if (id == X86_INS_PUSHAL || id == X86_INS_POPAL)
        state->pushed += id == X86_INS_PUSHAL ? 32 : -32;
    else if (id == X86_INS_PUSHFD || id == X86_INS_POPFD)
        state->pushed += id == X86_INS_PUSHFD ? 4 : -4;
    else if (id == X86_INS_LEAVE)
        Unwind_Leave(state);
    else if (id == X86_INS_ENTER)
        Unwind_Enter(state, insn);
    else if (id == X86_INS_CALL)
        Unwind_Call(state, insn, target);
    else if (Unwind_EndsFlow(id))
        state->known = false;
    else if (cs_insn_group(unwind_capstone, insn, X86_GRP_JUMP))
        Unwind_Jump(state, insn, start, length);
    else
        Unwind_Arithmetic(state, insn);
}

// Any move of ESP but a push, a pop or a call ends the run of pushes of arguments.
static void Unwind_Track(UnwindState* state, const cs_insn* insn, uint32_t start, uint32_t length,
                         const UnwindTarget* target)
{
    uint32_t offset = (uint32_t)(insn->address - start);
    Unwind_Settle(state, unwind_code + offset, length - offset, insn->address);
    int64_t pushed = state->pushed;
    bool esp_known = state->esp_known;
    Unwind_Dispatch(state, insn, start, length, target);
    unsigned int id = insn->id;
    bool stack_op = id == X86_INS_PUSH || id == X86_INS_POP || id == X86_INS_CALL;
    if (!stack_op && (state->pushed != pushed || state->esp_known != esp_known))
        state->arguments = 0;
}

// Where a decode starts: the function's start with the entry state, or a point kept inside it.
struct UnwindOrigin {
    uint32_t address;
    UnwindState state;
    UnwindState switch_state;  // the state of the last indirect jump before it
};

// What the decoding from an origin finds at a length from it: at the first instruction that starts
// there or after.
struct UnwindFound {
    UnwindState state;
    bool landed;         // an instruction starts at or after the length
    uint32_t at;         // that instruction's offset from the origin
    bool after_call;     // the one before it is a call
    bool frame_pointer;  // somewhere the function makes EBP its frame pointer
    uint32_t callee;     // where that call goes, where it names it; else 0
    UnwindState switch_state;
};

// The state there, and where the call that ends there goes (unwind_insn).
static void Unwind_Found(const UnwindTarget* target, const UnwindState* state, bool after_call, UnwindFound* found)
{
    found->state = *state;
    found->landed = true;
    found->after_call = after_call;
    found->callee = 0;
    found->switch_state = unwind_switch_state;
    if (after_call && !Unwind_BranchTarget(target, &unwind_insn->detail->x86.operands[0], &found->callee))
        found->callee = 0;
}

// One pass over the first `decoded` bytes from the origin, the state taken at `length`. The state
// is followed only where it is known; a branch seen records its state for its target, so that a
// later pass knows the code that only a backward branch reaches. Bytes that do not decode end the
// pass; past the address they cost nothing.
static void Unwind_Pass(const UnwindTarget* target, const UnwindOrigin* origin, uint32_t length, uint32_t decoded,
                        UnwindFound* found)
{
    const uint32_t start = origin->address;
    UnwindState state = origin->state;
    unwind_switch_state = origin->switch_state;
    const uint8_t* code = unwind_code;
    size_t left = decoded;
    uint64_t at = start;
    bool after_call = state.after_call;
    found->landed = false;
    found->frame_pointer = false;
    unwind_decoded_bytes += decoded;
    for (;;) {
        uint32_t offset = (uint32_t)(at - start);
        Unwind_Merge(&state, offset);
        if (!state.known && unwind_switch_state.known)
            state = unwind_switch_state;
        if (offset >= length && !found->landed) {
            Unwind_Found(target, &state, after_call, found);
            found->at = offset;
        }
        if (left == 0 || !cs_disasm_iter(unwind_capstone, &code, &left, &at, unwind_insn))
            return;
        after_call = unwind_insn->id == X86_INS_CALL;
        if (state.known)
            Unwind_Track(&state, unwind_insn, start, decoded, target);
        found->frame_pointer = found->frame_pointer || (state.known && (state.ebp == UNWIND_TRACK_FRAME ||
                                                                         state.ebp == UNWIND_TRACK_REALIGNED));
    }
}

// A first pass stops at the instruction at the address (at a point, the one that starts there or
// straddles it). Where the state is not known there, the code after it is decoded too: loops whose
// test GCC places after their body are entered by a jump over the body, which only a backward
// branch at their end, maybe past the address, reaches; the next pass knows what that branch
// recorded. The targets recorded stay for the caller to forget.
const int UNWIND_PASSES_MAX = 4;
const uint32_t UNWIND_INSTRUCTION_BYTES_MAX = 15;

static void Unwind_Decode(const UnwindTarget* target, const UnwindOrigin* origin, uint32_t length,
                          uint32_t readable, UnwindFound* found)
{
    unwind_decodes++;
    bool frame_pointer = false;
    uint32_t first = length + UNWIND_INSTRUCTION_BYTES_MAX;
    uint32_t decoded = first < readable ? first : readable;
    for (int pass = 0; pass < UNWIND_PASSES_MAX; pass++) {
        int32_t recorded = unwind_targets_num;
        Unwind_Pass(target, origin, length, decoded, found);
        frame_pointer = frame_pointer || found->frame_pointer;
        if (!found->landed || found->state.known)
            break;
        if (decoded < readable)
            decoded = readable;
        else if (unwind_targets_num == recorded)
            break;
    }
    found->frame_pointer = frame_pointer;
}

// No frame of a thread is larger than this; an amount beyond it comes from code not followed right.
const int64_t UNWIND_FRAME_BYTES_MAX = 1 << 26;

static bool Unwind_InFrame(int64_t bytes)
{
    return bytes >= 0 && bytes <= UNWIND_FRAME_BYTES_MAX;
}

// The rule from the state at the address. A frame pointer is taken before ESP: it also holds
// where ESP moved by amounts not followed (alloca, a realigned stack).

// A realigned frame reads as a plain one from EBP: the copy of the return address above EBP, the
// caller's EBP at it; and the caller's ESP where ECX was saved.
static void Unwind_RealignedRule(const UnwindState* state, UnwindRule* rule)
{
    rule->kind = UNWIND_RULE_EBP;
    rule->cfa_offset = 4;
    rule->ebp = UNWIND_EBP_SAVED;
    rule->saved_ebp = 4;
    rule->realigned = true;
    if (state->saved_ecx > 0 && Unwind_InFrame(state->saved_ecx) && Unwind_InFrame(4 - state->saved_ecx_cfa)) {
        rule->realigned_esp_slot = (int32_t)state->saved_ecx;
        rule->realigned_esp_delta = (int32_t)(4 - state->saved_ecx_cfa);
    }
}

static void Unwind_RuleFromState(const UnwindState* state, UnwindRule* rule)
{
    if (state->known && state->ebp == UNWIND_TRACK_REALIGNED)
        Unwind_RealignedRule(state, rule);
    if (!state->known || state->ebp == UNWIND_TRACK_REALIGNED || !Unwind_InFrame(state->saved_ebp))
        return;
    if (state->ebp == UNWIND_TRACK_FRAME && Unwind_InFrame(state->ebp_frame)) {
        rule->kind = UNWIND_RULE_EBP;
        rule->cfa_offset = (int32_t)state->ebp_frame;
    } else if (state->ebp != UNWIND_TRACK_FRAME && state->esp_known && Unwind_InFrame(state->pushed)) {
        rule->kind = UNWIND_RULE_ESP;
        rule->cfa_offset = (int32_t)state->pushed;
    }
    // The caller's EBP where it was saved, also while EBP still holds it: a loop entered from
    // several places keeps the state of the first, and another may have written EBP.
    rule->saved_ebp = (int32_t)state->saved_ebp;
    if (state->saved_ebp)
        rule->ebp = UNWIND_EBP_SAVED;
    else
        rule->ebp = state->ebp == UNWIND_TRACK_CALLER ? UNWIND_EBP_SAME : UNWIND_EBP_LOST;
}

// Without the function's code, whether a call ends at the address is told by the bytes before it:
// a call is 2 to 7 bytes long. The call found is left in unwind_insn.
static bool Unwind_FollowsCall(const UnwindTarget* target, uint32_t address)
{
    const uint32_t CALL_BYTES_MAX = 7;
    uint8_t bytes[CALL_BYTES_MAX];
    if (address < CALL_BYTES_MAX || !target->read_memory(target->context, address - CALL_BYTES_MAX, bytes, CALL_BYTES_MAX))
        return false;
    for (uint32_t length = 2; length <= CALL_BYTES_MAX; length++) {
        const uint8_t* code = bytes + CALL_BYTES_MAX - length;
        size_t left = length;
        uint64_t at = address - length;
        if (cs_disasm_iter(unwind_capstone, &code, &left, &at, unwind_insn) && left == 0 &&
            unwind_insn->id == X86_INS_CALL)
            return true;
    }
    return false;
}

// The module a call goes to, through an import thunk (jmp [pointer]) to the function the thunk
// jumps to. 0 where that is not known.
static uint32_t Unwind_CallModule(const UnwindTarget* target, uint32_t to)
{
    if (to == 0)
        return 0;
    uint8_t thunk[16];
    const uint8_t* code = thunk;
    size_t left = Unwind_ReadUpTo(target, to, thunk, sizeof thunk);
    uint64_t at = to;
    if (cs_disasm_iter(unwind_capstone, &code, &left, &at, unwind_callee_insn) && unwind_callee_insn->id == X86_INS_JMP &&
        unwind_callee_insn->detail->x86.operands[0].type == X86_OP_MEM &&
        !Unwind_BranchTarget(target, &unwind_callee_insn->detail->x86.operands[0], &to))
        return 0;
    UnwindPlace place = {};
    return target->find_place(target->context, to, &place) ? place.image_base : 0;
}

// The code from an origin to the address and what follows it, as far as it can be read: the bytes
// read, fewer than length when not even those could be.
static uint32_t Unwind_ReadCode(const UnwindTarget* target, uint32_t origin, uint32_t length)
{
    if (target->read_memory(target->context, origin, unwind_code, length + UNWIND_LOOKAHEAD_BYTES))
        return length + UNWIND_LOOKAHEAD_BYTES;
    if (length == 0 || target->read_memory(target->context, origin, unwind_code, length))
        return length;
    return 0;
}

// ---- Points inside long functions ----

// Branches recorded before a point whose targets lie after it, which the decode from the point
// must know: the entry of a loop whose test lies past the point, the code after a jump over it.
const int UNWIND_PENDING_MAX = 8;

struct UnwindPoint {
    uint32_t function;  // its start; 0 in a free slot
    uint32_t number;    // the point at or after number * UNWIND_POINT_BYTES
    uint32_t offset;    // from the function's start
    UnwindState state;
    UnwindState switch_state;
    int32_t pending_num;
    uint32_t pending_offsets[UNWIND_PENDING_MAX];  // from the function's start
    UnwindState pending_states[UNWIND_PENDING_MAX];
};

// The points found, in open addressing, emptied when three quarters full as the cache of rules is.
const uint32_t UNWIND_POINTS_MAX = 1024;
const uint32_t UNWIND_POINTS_FILL_MAX = UNWIND_POINTS_MAX / 4 * 3;

class CUnwindPoints {
public:
    const UnwindPoint* Find(uint32_t function, uint32_t number) const;
    void Store(const UnwindPoint& point);
    void Clear();

private:
    UnwindPoint points[UNWIND_POINTS_MAX];
    uint32_t used = 0;
    static uint32_t Slot(uint32_t function, uint32_t number)
    {
        return ((function + number * 40503u) * 2654435761u) >> 22;
    }
};
static_assert(UNWIND_POINTS_MAX == 1u << (32 - 22), "the slot takes the top 10 bits of the hash");

const UnwindPoint* CUnwindPoints::Find(uint32_t function, uint32_t number) const
{
    for (uint32_t slot = Slot(function, number);; slot = (slot + 1) % UNWIND_POINTS_MAX) {
        const UnwindPoint& point = points[slot];
        if (point.function == 0)
            return nullptr;
        if (point.function == function && point.number == number)
            return &point;
    }
}

void CUnwindPoints::Store(const UnwindPoint& point)
{
    if (used >= UNWIND_POINTS_FILL_MAX)
        Clear();
    uint32_t slot = Slot(point.function, point.number);
    while (points[slot].function != 0)
        slot = (slot + 1) % UNWIND_POINTS_MAX;
    points[slot] = point;
    used++;
}

void CUnwindPoints::Clear()
{
    for (UnwindPoint& point : points)
        point.function = 0;
    used = 0;
}

static CUnwindPoints unwind_points;

// The function's start, as the point that the first stretch is decoded from.
static void Unwind_StartPoint(uint32_t start, UnwindPoint* point)
{
    *point = {};
    point->function = start;
    point->state = UNWIND_ENTRY_STATE;
    point->switch_state.known = false;
}

// The decode from a point starts with its state and knows the branches that lead past it.
static UnwindOrigin Unwind_PointOrigin(const UnwindPoint* point, uint32_t readable)
{
    for (int32_t i = 0; i < point->pending_num; i++)
        Unwind_RecordTarget(point->pending_offsets[i] - point->offset, readable, &point->pending_states[i]);
    return {point->function + point->offset, point->state, point->switch_state};
}

// The targets recorded at or after the new point, for the decode from it.
static void Unwind_KeepPending(uint32_t from, UnwindPoint* point)
{
    point->pending_num = 0;
    for (int32_t i = 0; i < unwind_targets_num && point->pending_num < UNWIND_PENDING_MAX; i++) {
        uint32_t offset = from + unwind_target_offsets[i];
        if (offset < point->offset)
            continue;
        point->pending_offsets[point->pending_num] = offset;
        point->pending_states[point->pending_num++] = unwind_target_states[i];
    }
}

// The point after `before`, from the decode of the stretch between. Where the stretch cannot be
// read or decoded up to it, the point holds no known state.
static void Unwind_FindPoint(const UnwindTarget* target, const UnwindPoint* before, UnwindPoint* point)
{
    Unwind_StartPoint(before->function, point);
    point->state.known = false;
    point->number = before->number + 1;
    point->offset = point->number * UNWIND_POINT_BYTES;
    uint32_t length = point->offset - before->offset;
    uint32_t readable = Unwind_ReadCode(target, before->function + before->offset, length);
    UnwindOrigin origin = Unwind_PointOrigin(before, readable);
    UnwindFound found = {};
    if (readable >= length)
        Unwind_Decode(target, &origin, length, readable, &found);
    if (found.landed) {
        point->offset = before->offset + found.at;
        point->state = found.state;
        point->switch_state = found.switch_state;
        Unwind_KeepPending(before->offset, point);
    }
    Unwind_ForgetTargets();
}

static bool Unwind_KeptPoint(uint32_t start, uint32_t number, UnwindPoint* point)
{
    const UnwindPoint* kept = number ? unwind_points.Find(start, number) : nullptr;
    if (number == 0)
        Unwind_StartPoint(start, point);
    else if (kept)
        *point = *kept;
    return number == 0 || kept;
}

// The last point at or before the offset from the function's start (the start itself in the first
// stretch), finding at most UNWIND_POINTS_PER_UNWIND_MAX of those still missing: false where more
// were missing.
static bool Unwind_PointBefore(const UnwindTarget* target, uint32_t start, uint32_t offset, UnwindPoint* point)
{
    uint32_t wanted = offset / UNWIND_POINT_BYTES;
    uint32_t have = wanted;
    while (!Unwind_KeptPoint(start, have, point))
        have--;
    for (int found = 0; point->number < wanted; found++) {
        if (found == UNWIND_POINTS_PER_UNWIND_MAX)
            return false;
        UnwindPoint before = *point;
        Unwind_FindPoint(target, &before, point);
        unwind_points.Store(*point);
    }
    // The point's instruction may straddle the offset: then the one before serves.
    return point->offset <= offset || Unwind_KeptPoint(start, wanted - 1, point);
}

// Without the function's code: EBP is all that can lead on.
static void Unwind_LearnFromBytes(const UnwindTarget* target, uint32_t address, UnwindRule* rule)
{
    rule->ebp_chain = true;
    rule->after_call = Unwind_FollowsCall(target, address);
    uint32_t callee = 0;
    if (rule->after_call && Unwind_BranchTarget(target, &unwind_insn->detail->x86.operands[0], &callee))
        rule->call_module = Unwind_CallModule(target, callee);
}

// At an EIP the call before it has returned: the instruction there settles what its callee took.
static void Unwind_SettleAtEip(const UnwindTarget* target, uint32_t address, UnwindState* state)
{
    if (!state->after_call)
        return;
    uint8_t bytes[UNWIND_PUT_BACK_BYTES_MAX];
    Unwind_Settle(state, bytes, Unwind_ReadUpTo(target, address, bytes, sizeof bytes), address);
}

// The code from the point up to the address and maybe beyond is in unwind_code. Only a frame
// pointer of its own may lead on through EBP when the rule cannot: where EBP is known to be the
// caller's, or the function never makes it a frame pointer, EBP is an outer function's frame
// pointer and would leave out the callers between. Where the function is only the export before
// the address and its code does not tell, the code there may be another function's, whose EBP may
// lead on as where no function is known.
static void Unwind_LearnFromCode(const UnwindTarget* target, const UnwindPoint* point, uint32_t address,
                                 uint32_t readable, bool innermost, bool export_only, UnwindRule* rule)
{
    UnwindOrigin origin = Unwind_PointOrigin(point, readable);
    uint32_t length = address - origin.address;
    UnwindFound found = {};
    Unwind_Decode(target, &origin, length, readable, &found);
    Unwind_ForgetTargets();
    bool landed = found.landed && found.at == length;
    bool known = landed && found.state.known;
    bool own_frame = found.state.ebp == UNWIND_TRACK_FRAME || found.state.ebp == UNWIND_TRACK_REALIGNED;
    rule->ebp_chain = known ? own_frame : found.frame_pointer || export_only;
    if (!landed)
        return;
    rule->after_call = found.after_call;
    rule->call_module = Unwind_CallModule(target, found.callee);
    if (innermost)
        Unwind_SettleAtEip(target, address, &found.state);
    Unwind_RuleFromState(&found.state, rule);
}

// A return address belongs to the function of its call, which a call that never returns may end:
// the byte before it says. A frame is named after the function that holds it, whatever its code
// tells; a frame whose function is only the export before it keeps its own address, but for a
// sampled address that the export's code leads to. False where
// the points up to the address are still to be found: the rule is then for this unwind only.
static bool Unwind_Learn(const UnwindTarget* target, uint32_t address, bool innermost, UnwindRule* rule)
{
    Unwind_OpenDecoder();
    *rule = {};
    rule->function = address;
    rule->ebp = UNWIND_EBP_LOST;
    rule->module = -1;
    UnwindPlace place = {};
    rule->in_module = target->find_place(target->context, innermost ? address : address - 1, &place);
    if (!rule->in_module)
        return true;
    rule->image_base = place.image_base;
    rule->module = place.module;
    uint32_t start = place.function_start;
    if (start && !place.function_is_export)
        rule->function = start;
    // Far past an export the code is another function's, whose state its start does not tell.
    bool decodable = start && (!place.function_is_export || address - start < UNWIND_POINT_BYTES);
    UnwindPoint point;
    bool has_point = decodable && Unwind_PointBefore(target, start, address - start, &point);
    uint32_t length = has_point ? address - start - point.offset : 0;
    uint32_t readable = has_point ? Unwind_ReadCode(target, start + point.offset, length) : 0;
    if (has_point && readable >= length)
        Unwind_LearnFromCode(target, &point, address, readable, innermost, place.function_is_export, rule);
    else
        Unwind_LearnFromBytes(target, address, rule);
    // The sampled address is the export's own where its code, decoded from the export, leads there.
    if (start && place.function_is_export && innermost && rule->kind != UNWIND_RULE_NONE)
        rule->function = start;
    return has_point || !decodable;
}

static UnwindRule Unwind_RuleOf(const UnwindTarget* target, uint32_t address, bool innermost)
{
    UnwindRule rule;
    if (!unwind_rules.Find(address, innermost, &rule) && Unwind_Learn(target, address, innermost, &rule))
        unwind_rules.Store(address, innermost, rule);
    return rule;
}

// ---- The chain ----

// One frame being unwound: its address, its ESP, and its EBP where that is known.
struct UnwindFrame {
    uint32_t address;
    uint32_t esp;  // where it is not exact, no more than a bound below ESP
    uint32_t ebp;
    bool ebp_known;
    bool esp_exact;
    UnwindRule rule;
};

static bool Unwind_ReadStack(const UnwindSnapshot* snapshot, uint32_t address, uint32_t* value)
{
    uint32_t offset = address - snapshot->esp;
    if (address < snapshot->esp || snapshot->stack_bytes < 4 || offset > snapshot->stack_bytes - 4)
        return false;
    memcpy(value, snapshot->stack + offset, sizeof *value);
    return true;
}

// The caller holds where it is a return address of a module, above the frame on the stack.
static bool Unwind_TakeCaller(const UnwindTarget* target, const UnwindFrame* frame, uint32_t cfa,
                              UnwindFrame* caller)
{
    if (cfa < frame->esp || caller->address == 0)
        return false;
    caller->esp = cfa + 4;
    caller->rule = Unwind_RuleOf(target, caller->address, false);
    return caller->rule.in_module && caller->rule.after_call;
}

// The realignment leaves less than this between the copy of the return address and the slot of
// the return address itself.
const uint32_t UNWIND_REALIGNMENT_BYTES_MAX = 64;

// The caller's ESP from its copy below a realigned frame's EBP: a value that lies above the copy
// of the return address, within the realignment.
static void Unwind_RealignedCallerEsp(const UnwindSnapshot* snapshot, const UnwindFrame* frame, UnwindFrame* caller)
{
    uint32_t saved = 0;
    if (!Unwind_ReadStack(snapshot, frame->ebp - frame->rule.realigned_esp_slot, &saved))
        return;
    uint32_t esp = saved + frame->rule.realigned_esp_delta;
    uint32_t lowest = frame->ebp + 8;
    if (esp >= lowest && esp - lowest <= UNWIND_REALIGNMENT_BYTES_MAX) {
        caller->esp = esp;
        caller->esp_exact = true;
    }
}

static bool Unwind_ByRule(const UnwindSnapshot* snapshot, const UnwindTarget* target,
                          const UnwindFrame* frame, UnwindFrame* caller)
{
    const UnwindRule* rule = &frame->rule;
    if (rule->kind == UNWIND_RULE_NONE || (rule->kind == UNWIND_RULE_EBP && !frame->ebp_known) ||
        (rule->kind == UNWIND_RULE_ESP && !frame->esp_exact))
        return false;
    uint32_t cfa = (rule->kind == UNWIND_RULE_ESP ? frame->esp : frame->ebp) + rule->cfa_offset;
    if (!Unwind_ReadStack(snapshot, cfa, &caller->address))
        return false;
    caller->ebp = frame->ebp;
    caller->ebp_known = frame->ebp_known && rule->ebp == UNWIND_EBP_SAME;
    if (rule->ebp == UNWIND_EBP_SAVED)
        caller->ebp_known = Unwind_ReadStack(snapshot, cfa - rule->saved_ebp, &caller->ebp);
    caller->esp_exact = !rule->realigned;
    if (!Unwind_TakeCaller(target, frame, cfa, caller))
        return false;
    if (rule->realigned && rule->realigned_esp_slot)
        Unwind_RealignedCallerEsp(snapshot, frame, caller);
    return true;
}

// A frame pointer's frame: the caller's EBP at EBP, the return address above it. EBP is only a
// frame pointer where the code keeps one, so what it gives must hold more: a call that names its
// target calls into the frame's module, and a saved EBP lies further up the stack (or is 0, in the
// thread's first frame), else it is not followed further.
static bool Unwind_ByEbp(const UnwindSnapshot* snapshot, const UnwindTarget* target,
                         const UnwindFrame* frame, UnwindFrame* caller)
{
    uint32_t ebp = frame->ebp;
    if (!frame->rule.ebp_chain || !frame->ebp_known || ebp < frame->esp || (ebp & 3) || !Unwind_ReadStack(snapshot, ebp + 4, &caller->address))
        return false;
    caller->ebp_known = Unwind_ReadStack(snapshot, ebp, &caller->ebp) && (caller->ebp == 0 || caller->ebp > ebp);
    caller->esp_exact = true;
    if (!Unwind_TakeCaller(target, frame, ebp + 4, caller))
        return false;
    return caller->rule.call_module == 0 || caller->rule.call_module == frame->rule.image_base;
}

// A thread's first frame lies within the top bytes of its stack, and its chain ends there with a
// return address of 0 (and a saved EBP of 0). A frame further down whose EBP leads up there has
// only not touched the EBP of that first frame: the frames between were not found.
const uint32_t UNWIND_FIRST_FRAME_BYTES_MAX = 512;

static bool Unwind_AtBase(const UnwindSnapshot* snapshot, const UnwindFrame* frame)
{
    if (snapshot->esp + snapshot->stack_bytes != snapshot->stack_base ||
        snapshot->stack_base - frame->esp > UNWIND_FIRST_FRAME_BYTES_MAX)
        return false;
    uint32_t slot = 0;
    if (frame->rule.kind == UNWIND_RULE_ESP)
        slot = frame->esp + frame->rule.cfa_offset;
    else if (frame->rule.kind == UNWIND_RULE_EBP && frame->ebp_known)
        slot = frame->ebp + frame->rule.cfa_offset;
    else if (frame->ebp_known)
        slot = frame->ebp + 4;
    else
        return false;
    uint32_t address = 0;
    return slot >= snapshot->stack_base - 4 || (Unwind_ReadStack(snapshot, slot, &address) && address == 0);
}

static void Unwind_Append(UnwindChain* chain, const UnwindFrame* frame)
{
    chain->frames[chain->frames_num] = frame->address;
    chain->functions[chain->frames_num] = frame->rule.function;
    chain->modules[chain->frames_num] = frame->rule.in_module ? frame->rule.module : -1;
    chain->frames_num++;
}

void Unwind_Chain(const UnwindSnapshot* snapshot, const UnwindTarget* target, UnwindChain* chain)
{
    UnwindFrame frame = {snapshot->eip, snapshot->esp, snapshot->ebp, true, true, {}};
    frame.rule = Unwind_RuleOf(target, frame.address, true);
    chain->frames_num = 0;
    chain->reached_base = false;
    chain->thread = 0;
    for (;;) {
        Unwind_Append(chain, &frame);
        if (!frame.rule.in_module || chain->frames_num == UNWIND_FRAMES_MAX)
            return;
        UnwindFrame caller = {};
        if (!Unwind_ByRule(snapshot, target, &frame, &caller) && !Unwind_ByEbp(snapshot, target, &frame, &caller)) {
            chain->reached_base = Unwind_AtBase(snapshot, &frame);
            return;
        }
        frame = caller;
    }
}

void Unwind_ForgetCode()
{
    unwind_rules.Clear();
    unwind_callees.Clear();
    unwind_points.Clear();
}
