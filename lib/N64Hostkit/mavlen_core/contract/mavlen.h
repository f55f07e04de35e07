#ifndef MAVLEN_H
#define MAVLEN_H
/*
 * The contract between translated code and the runtime: the register context,
 * the emulated RAM access rules, address translation, the runtime calls that
 * translated code makes, and the formats of the generated tables.
 *
 * Generated C includes this header (C11, built with -fwrapv); the runtime and
 * native code include it as C++20. The layouts below are an interface: code
 * built apart from the program addresses them by offset.
 */
#include <fenv.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
#define MAVLEN_EXTERN_C extern "C"
#define MAVLEN_BEGIN_C extern "C" {
#define MAVLEN_END_C }
#define MAVLEN_STATIC_ASSERT(cond, text) static_assert(cond, text)
#define MAVLEN_NORETURN [[noreturn]]
#else
#define MAVLEN_EXTERN_C
#define MAVLEN_BEGIN_C
#define MAVLEN_END_C
#define MAVLEN_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#define MAVLEN_NORETURN _Noreturn
#endif

MAVLEN_BEGIN_C

/* ---- Registers ---------------------------------------------------------- */

typedef uint64_t gpr;

/* Emulated RAM is reached through several widths at one address. */
typedef int32_t __attribute__((may_alias)) mavlen_s32_alias;
typedef uint32_t __attribute__((may_alias)) mavlen_u32_alias;
typedef int16_t __attribute__((may_alias)) mavlen_s16_alias;
typedef uint16_t __attribute__((may_alias)) mavlen_u16_alias;


typedef union fpr {
    double d;
    struct {
        float fl;            /* low 32 bits as a float */
        uint32_t u32_upper;  /* high 32 bits */
    };
    uint32_t u32l;           /* low 32 bits */
    uint64_t u64;
} fpr;

typedef struct mavlen_context {
    gpr r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15,
        r16, r17, r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
    fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15,
        f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
    uint64_t spare0;
    uint64_t spare1;
    /* Odd register n is element (n - 1) * 2: the high half of f(n-1) with FR = 0,
       the low half of f(n) with FR = 1. */
    mavlen_u32_alias* f_odd;
    uint32_t status;
    uint8_t fr_mode;
} mavlen_context;

MAVLEN_STATIC_ASSERT(sizeof(fpr) == 8, "fpr is one 64-bit register");
MAVLEN_STATIC_ASSERT(offsetof(fpr, u32_upper) == 4, "u32_upper is the high half");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_context, r0) == 0x000, "r0");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_context, r31) == 0x0F8, "r31");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_context, f0) == 0x100, "f0");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_context, f31) == 0x1F8, "f31");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_context, spare0) == 0x200, "spare0");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_context, spare1) == 0x208, "spare1");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_context, f_odd) == 0x210, "f_odd");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_context, status) == 0x218, "status");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_context, fr_mode) == 0x21C, "fr_mode");
MAVLEN_STATIC_ASSERT(sizeof(mavlen_context) == 0x220, "context size");

/* The FPU register mode that f_odd follows: 1 when odd registers are registers
   of their own (FR = 1), 0 when they are the high halves of the even ones.
   Translated code keeps registers in locals and reads the mode with this. */
#define MAVLEN_FR_MODE(ctx) ((ctx)->f_odd != &(ctx)->f0.u32_upper)

/* A fresh context is all zeros with f_odd set for FR = 0. */
static inline void mavlen_init_context(mavlen_context* ctx) {
    memset(ctx, 0, sizeof *ctx);
    ctx->f_odd = &ctx->f0.u32_upper;
}

/* ---- Translated functions and the runtime calls they make --------------- */

typedef void (*mavlen_func_t)(uint8_t* rdram, mavlen_context* ctx);

/* Every translated function stays a function of its own at its own address,
   with room for the jump that replaces it: never inlined, cloned or folded
   with an identical one. Its callers assume nothing of its body either (GCC's
   noipa: no interprocedural register allocation or side-effect analysis),
   since a mod may replace the body at run time; without it a build without
   -fPIC would let callers keep values in registers the callee leaves alone. */
#if defined(__clang__)
#define MAVLEN_FUNC_ATTRIBUTES __attribute__((noinline, aligned(16)))
#else
#define MAVLEN_FUNC_ATTRIBUTES __attribute__((noinline, noclone, no_icf, noipa, aligned(16)))
#endif
#define MAVLEN_FUNC MAVLEN_EXTERN_C MAVLEN_FUNC_ATTRIBUTES
/* Translated functions promise that rdram and ctx do not alias. */
#define MAVLEN_RESTRICT __restrict

/* Function lookup by guest address; fatal when nothing is registered there. */
mavlen_func_t get_function(uint32_t vram);

/* The functions of the direct segment by word: entry (A - 0x80000000) / 4 holds
   the function at A, or null. The runtime keeps it equal to what get_function
   answers for those addresses, so indirect calls read it first. */
#define MAVLEN_FUNCTION_TABLE_ENTRIES (0x20000000u / 4u) /* MAVLEN_DIRECT_SIZE / 4 */
extern mavlen_func_t* mavlen_function_table;

/* The table slot of an address, or a value of at least
   MAVLEN_FUNCTION_TABLE_ENTRIES for one outside the segment or off the word
   grid (the rotation moves the two low bits to the top). */
static inline uint32_t mavlen_function_slot(uint32_t vram) {
    uint32_t offset = vram - 0x80000000u;
    return (offset >> 2) | (offset << 30);
}

static inline mavlen_func_t mavlen_lookup_func(uint32_t vram) {
    uint32_t slot = mavlen_function_slot(vram);
    if (__builtin_expect(slot < MAVLEN_FUNCTION_TABLE_ENTRIES, 1)) {
        mavlen_func_t func = mavlen_function_table[slot];
        if (__builtin_expect(func != 0, 1)) return func;
    }
    return get_function(vram);
}
#define LOOKUP_FUNC(vram) mavlen_lookup_func((uint32_t)(vram))

MAVLEN_NORETURN void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
MAVLEN_NORETURN void do_break(uint32_t vram);
void cop0_status_write(mavlen_context* ctx, uint32_t value);
int32_t cop0_status_read(mavlen_context* ctx);
MAVLEN_NORETURN void pause_self(uint8_t* rdram);
void mavlen_trigger_event(uint8_t* rdram, mavlen_context* ctx, uint32_t event_index);
void mavlen_syscall_handler(uint8_t* rdram, mavlen_context* ctx, int32_t vram);

/* Debugging hooks of the generator; they produce no code here. */
#define CHECK_FR(ctx, reg)
#define NAN_CHECK(value)
#define TRACE_ENTRY()
#define TRACE_RETURN()

/* ---- Address translation ------------------------------------------------ */

typedef struct TlbEntry {
    uint32_t page_mask;
    uint32_t page_size;
    uint32_t vaddr;
    uint32_t even_paddr; /* 0xFFFFFFFF: invalid page */
    uint32_t odd_paddr;  /* 0xFFFFFFFF: invalid page */
} TlbEntry;

#define MAVLEN_TLB_ENTRIES 32
#define MAVLEN_INVALID_PAGE 0xFFFFFFFFu
extern TlbEntry tlb_entries[MAVLEN_TLB_ENTRIES];

/* Guest address -> guest address usable with the direct rule, for native code
   that needs the physical place of a virtual address. Translated code does not
   call it: see mavlen_host_offset. */
gpr _tlb_lookup(gpr vaddr) __attribute__((pure));
/* Virtual -> physical, for the console library and the VI code. */
uint32_t _tlb_lookup_raw(uint32_t vaddr);

/* All of kseg0 is mapped directly: the console's RAM and, above it, the mod
   heap up to the end of the 512 MiB that the runtime makes accessible. This is
   the one size of the emulated RAM. */
#define MAVLEN_DIRECT_BASE 0x80000000u
#define MAVLEN_DIRECT_SIZE 0x20000000u
MAVLEN_STATIC_ASSERT(MAVLEN_FUNCTION_TABLE_ENTRIES == MAVLEN_DIRECT_SIZE / 4u, "one table slot per word of RAM");

/* Host offset from rdram of a guest address. The runtime's RAM is a 4 GiB
   reservation in which the direct segment holds the RAM and every TLB page is a
   second view of its physical pages at its virtual place, so no address needs
   a check here: one that is neither direct nor mapped lands on an inaccessible
   page, and the runtime's fault handler reports the failed lookup. */
static inline uint32_t mavlen_host_offset(gpr vaddr) {
    return (uint32_t)vaddr - MAVLEN_DIRECT_BASE;
}

/* ---- Memory access ------------------------------------------------------ */

#define MAVLEN_EA(x, y) ((gpr)(x) + (gpr)(y))
#define MEM_W(x, y) (*(mavlen_s32_alias*)(rdram + mavlen_host_offset(MAVLEN_EA(x, y))))
#define MEM_WU(x, y) (*(mavlen_u32_alias*)(rdram + mavlen_host_offset(MAVLEN_EA(x, y))))
#define MEM_H(x, y) (*(mavlen_s16_alias*)(rdram + (mavlen_host_offset(MAVLEN_EA(x, y)) ^ 2)))
#define MEM_HU(x, y) (*(mavlen_u16_alias*)(rdram + (mavlen_host_offset(MAVLEN_EA(x, y)) ^ 2)))
#define MEM_B(x, y) (*(int8_t*)(rdram + (mavlen_host_offset(MAVLEN_EA(x, y)) ^ 3)))
#define MEM_BU(x, y) (*(uint8_t*)(rdram + (mavlen_host_offset(MAVLEN_EA(x, y)) ^ 3)))

static inline uint32_t mavlen_load_word(uint8_t* rdram, gpr vaddr) {
    return *(mavlen_u32_alias*)(rdram + mavlen_host_offset(vaddr));
}
static inline void mavlen_store_word(uint8_t* rdram, gpr vaddr, uint32_t value) {
    *(mavlen_u32_alias*)(rdram + mavlen_host_offset(vaddr)) = value;
}

/* A doubleword is two words, high word first. The load translates each word's
   address; the store translates once. */
static inline gpr mavlen_ld(uint8_t* rdram, gpr vaddr) {
    uint64_t hi = mavlen_load_word(rdram, vaddr);
    uint64_t lo = mavlen_load_word(rdram, vaddr + 4);
    return (hi << 32) | lo;
}
static inline void mavlen_sd(uint8_t* rdram, gpr value, gpr vaddr) {
    uint8_t* p = rdram + mavlen_host_offset(vaddr);
    *(mavlen_u32_alias*)p = (uint32_t)(value >> 32);
    *(mavlen_u32_alias*)(p + 4) = (uint32_t)value;
}
#define LD(x, y) mavlen_ld(rdram, MAVLEN_EA(x, y))
#define SD(v, x, y) mavlen_sd(rdram, (gpr)(v), MAVLEN_EA(x, y))

/* Unaligned accesses: MIPS III LWL/LWR/SWL/SWR and the doubleword forms, on the
   big-endian value of the aligned word (or word pair) holding the address. */
static inline gpr do_lwl(uint8_t* rdram, gpr old, gpr x, gpr y) {
    gpr a = x + y;
    uint32_t shift = 8u * ((uint32_t)a & 3u);
    uint32_t w = mavlen_load_word(rdram, a & ~(gpr)3);
    uint32_t r = ((uint32_t)old & ~(0xFFFFFFFFu << shift)) | (w << shift);
    return (gpr)(int64_t)(int32_t)r;
}
static inline gpr do_lwr(uint8_t* rdram, gpr old, gpr x, gpr y) {
    gpr a = x + y;
    uint32_t shift = 8u * (3u - ((uint32_t)a & 3u));
    uint32_t w = mavlen_load_word(rdram, a & ~(gpr)3);
    uint32_t r = ((uint32_t)old & ~(0xFFFFFFFFu >> shift)) | (w >> shift);
    return (gpr)(int64_t)(int32_t)r;
}
static inline void do_swl(uint8_t* rdram, gpr x, gpr y, gpr value) {
    gpr a = x + y;
    uint32_t shift = 8u * ((uint32_t)a & 3u);
    gpr aligned = a & ~(gpr)3;
    uint32_t w = mavlen_load_word(rdram, aligned);
    w = (w & ~(0xFFFFFFFFu >> shift)) | ((uint32_t)value >> shift);
    mavlen_store_word(rdram, aligned, w);
}
static inline void do_swr(uint8_t* rdram, gpr x, gpr y, gpr value) {
    gpr a = x + y;
    uint32_t shift = 8u * (3u - ((uint32_t)a & 3u));
    gpr aligned = a & ~(gpr)3;
    uint32_t w = mavlen_load_word(rdram, aligned);
    w = (w & ~(0xFFFFFFFFu << shift)) | ((uint32_t)value << shift);
    mavlen_store_word(rdram, aligned, w);
}
static inline gpr do_ldl(uint8_t* rdram, gpr old, gpr x, gpr y) {
    gpr a = x + y;
    uint32_t shift = 8u * ((uint32_t)a & 7u);
    uint64_t d = mavlen_ld(rdram, a & ~(gpr)7);
    return (old & ~(~(uint64_t)0 << shift)) | (d << shift);
}
static inline gpr do_ldr(uint8_t* rdram, gpr old, gpr x, gpr y) {
    gpr a = x + y;
    uint32_t shift = 8u * (7u - ((uint32_t)a & 7u));
    uint64_t d = mavlen_ld(rdram, a & ~(gpr)7);
    return (old & ~(~(uint64_t)0 >> shift)) | (d >> shift);
}
static inline void do_sdl(uint8_t* rdram, gpr x, gpr y, gpr value) {
    gpr a = x + y;
    uint32_t shift = 8u * ((uint32_t)a & 7u);
    gpr aligned = a & ~(gpr)7;
    uint64_t d = mavlen_ld(rdram, aligned);
    d = (d & ~(~(uint64_t)0 >> shift)) | (value >> shift);
    mavlen_sd(rdram, d, aligned);
}
static inline void do_sdr(uint8_t* rdram, gpr x, gpr y, gpr value) {
    gpr a = x + y;
    uint32_t shift = 8u * (7u - ((uint32_t)a & 7u));
    gpr aligned = a & ~(gpr)7;
    uint64_t d = mavlen_ld(rdram, aligned);
    d = (d & ~(~(uint64_t)0 << shift)) | (value << shift);
    mavlen_sd(rdram, d, aligned);
}

/* ---- Integer helpers ---------------------------------------------------- */

#define S32(x) ((int32_t)(x))
#define U32(x) ((uint32_t)(x))
#define S64(x) ((int64_t)(x))
#define U64(x) ((uint64_t)(x))
#define SIGNED(x) ((int64_t)(x))

#define ADD32(a, b) ((int32_t)((uint32_t)(a) + (uint32_t)(b)))
#define SUB32(a, b) ((int32_t)((uint32_t)(a) - (uint32_t)(b)))

static inline void DMULT(int64_t a, int64_t b, gpr* lo, gpr* hi) {
    __int128 p = (__int128)a * (__int128)b;
    *lo = (gpr)(uint64_t)p;
    *hi = (gpr)(uint64_t)((unsigned __int128)p >> 64);
}
static inline void DMULTU(uint64_t a, uint64_t b, gpr* lo, gpr* hi) {
    unsigned __int128 p = (unsigned __int128)a * (unsigned __int128)b;
    *lo = (gpr)(uint64_t)p;
    *hi = (gpr)(uint64_t)(p >> 64);
}
/* The processor leaves lo and hi unpredictable for a zero divisor and for the
   overflowing quotient, and the host must not trap on either. These give what
   the VR4300 gives: a zero divisor yields -1 (1 for a negative signed dividend)
   and the dividend as remainder; the most negative value over -1 yields itself
   and remainder 0. 32-bit results are sign-extended. */
static inline void DIV32(int32_t a, int32_t b, gpr* lo, gpr* hi) {
    if (b == 0) {
        *lo = (gpr)(int64_t)(a < 0 ? 1 : -1);
        *hi = (gpr)(int64_t)a;
    } else if (b == -1 && a == INT32_MIN) {
        *lo = (gpr)(int64_t)a;
        *hi = 0;
    } else {
        *lo = (gpr)(int64_t)(a / b);
        *hi = (gpr)(int64_t)(a % b);
    }
}
static inline void DIVU32(uint32_t a, uint32_t b, gpr* lo, gpr* hi) {
    if (b == 0) {
        *lo = ~(gpr)0;
        *hi = (gpr)(int64_t)(int32_t)a;
    } else {
        *lo = (gpr)(int64_t)(int32_t)(a / b);
        *hi = (gpr)(int64_t)(int32_t)(a % b);
    }
}
static inline void DDIV(int64_t a, int64_t b, gpr* lo, gpr* hi) {
    if (b == 0) {
        *lo = (gpr)(a < 0 ? 1 : -1);
        *hi = (gpr)a;
    } else if (b == -1 && a == INT64_MIN) {
        *lo = (gpr)a;
        *hi = 0;
    } else {
        *lo = (gpr)(a / b);
        *hi = (gpr)(a % b);
    }
}
static inline void DDIVU(uint64_t a, uint64_t b, gpr* lo, gpr* hi) {
    if (b == 0) {
        *lo = ~(gpr)0;
        *hi = a;
    } else {
        *lo = a / b;
        *hi = a % b;
    }
}

/* ---- Floating point ----------------------------------------------------- */

/* The bits of a float, and the float of bits: how translated code reaches a
   register's low word (mtc1, mfc1, lwc1, swc1, conversions to integers). */
static inline uint32_t mavlen_float_bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}
static inline float mavlen_bits_float(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
#define FL_BITS(x) mavlen_float_bits(x)
#define BITS_FL(x) mavlen_bits_float((uint32_t)(x))

#define MUL_S(a, b) ((a) * (b))
#define MUL_D(a, b) ((a) * (b))
#define DIV_S(a, b) ((a) / (b))
#define DIV_D(a, b) ((a) / (b))

/* Out-of-range and NaN conversions give the processor's default results
   (the largest value) instead of undefined host behaviour. */
static inline int32_t mavlen_to_s32(double v) {
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT32_MAX;
    return (int32_t)v;
}
static inline int64_t mavlen_to_s64(double v) {
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MAX;
    return (int64_t)v;
}

#define CVT_S_W(x) ((float)(int32_t)(x))
#define CVT_W_S(x) mavlen_to_s32(nearbyintf(x))
#define CVT_D_W(x) ((double)(int32_t)(x))
#define CVT_W_D(x) mavlen_to_s32(nearbyint(x))
#define CVT_D_S(x) ((double)(x))
#define CVT_S_D(x) ((float)(x))
#define CVT_D_L(x) ((double)(int64_t)(x))
#define CVT_L_D(x) mavlen_to_s64(nearbyint(x))
#define CVT_S_L(x) ((float)(int64_t)(x))
#define CVT_L_S(x) mavlen_to_s64(nearbyintf(x))
#define TRUNC_W_S(x) mavlen_to_s32(truncf(x))
#define TRUNC_W_D(x) mavlen_to_s32(trunc(x))
#define TRUNC_L_S(x) mavlen_to_s64(truncf(x))
#define TRUNC_L_D(x) mavlen_to_s64(trunc(x))

/* round.*: to nearest with ties to even, whatever the current rounding mode. */
static inline double mavlen_round_even(double v) {
    if (!(fabs(v) < 4503599627370496.0)) return v; /* already an integer, or NaN */
    double r = floor(v);
    double fraction = v - r; /* exact below 2^52 */
    if (fraction > 0.5 || (fraction == 0.5 && fmod(r, 2.0) != 0.0)) r += 1.0;
    return r;
}
#define ROUND_W_S(x) mavlen_to_s32(mavlen_round_even((double)(x)))
#define ROUND_W_D(x) mavlen_to_s32(mavlen_round_even(x))
#define ROUND_L_S(x) mavlen_to_s64(mavlen_round_even((double)(x)))
#define ROUND_L_D(x) mavlen_to_s64(mavlen_round_even(x))
#define CEIL_W_S(x) mavlen_to_s32(ceilf(x))
#define CEIL_W_D(x) mavlen_to_s32(ceil(x))
#define CEIL_L_S(x) mavlen_to_s64(ceilf(x))
#define CEIL_L_D(x) mavlen_to_s64(ceil(x))
#define FLOOR_W_S(x) mavlen_to_s32(floorf(x))
#define FLOOR_W_D(x) mavlen_to_s32(floor(x))
#define FLOOR_L_S(x) mavlen_to_s64(floorf(x))
#define FLOOR_L_D(x) mavlen_to_s64(floor(x))

/* The rounding field of the FPU control word lives in the host's rounding mode:
   0 nearest, 1 toward zero, 2 toward +infinity, 3 toward -infinity. */
static inline int get_cop1_cs(void) {
    switch (fegetround()) {
        case FE_TOWARDZERO: return 1;
        case FE_UPWARD: return 2;
        case FE_DOWNWARD: return 3;
        default: return 0;
    }
}
static inline void set_cop1_cs(gpr value) {
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    fesetround(modes[value & 3]);
}

/* ---- Relocated references ----------------------------------------------- */

/* Current load address of every code section, by global section index. */
extern int32_t* section_addresses;

/* Code built as a mod points this at the runtime's table; game code reads one table. */
#ifndef MAVLEN_REFERENCE_SECTION_ADDRESSES
#define MAVLEN_REFERENCE_SECTION_ADDRESSES section_addresses
#endif

#define MAVLEN_RELOC_HI16(table, i, off) ((uint32_t)(((uint32_t)(table)[i] + (uint32_t)(off) + 0x8000u) >> 16))
#define MAVLEN_RELOC_LO16(table, i, off) ((uint32_t)(((uint32_t)(table)[i] + (uint32_t)(off)) & 0xFFFFu))
#define RELOC_HI16(i, off) MAVLEN_RELOC_HI16(section_addresses, i, off)
#define RELOC_LO16(i, off) MAVLEN_RELOC_LO16(section_addresses, i, off)
#define REF_RELOC_HI16(i, off) MAVLEN_RELOC_HI16(MAVLEN_REFERENCE_SECTION_ADDRESSES, i, off)
#define REF_RELOC_LO16(i, off) MAVLEN_RELOC_LO16(MAVLEN_REFERENCE_SECTION_ADDRESSES, i, off)

/* ---- Generated tables --------------------------------------------------- */

typedef struct mavlen_FuncEntry {
    mavlen_func_t func;
    uint32_t offset;   /* from the section start */
    uint32_t rom_size; /* bytes of MIPS code; 0 for a native implementation */
} mavlen_FuncEntry;

typedef struct mavlen_RelocEntry {
    uint32_t offset;
    uint32_t target_section_offset;
    uint16_t target_section; /* 0xFFFE: target_section_offset is absolute */
    uint16_t reserved;
    uint32_t type;           /* R_MIPS_32, R_MIPS_26, R_MIPS_HI16 or R_MIPS_LO16 */
} mavlen_RelocEntry;

typedef struct mavlen_SectionTableEntry {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    uint32_t reserved;
    mavlen_FuncEntry* funcs;
    uint64_t num_funcs;
    mavlen_RelocEntry* relocs;
    uint64_t num_relocs;
    uint64_t index;
} mavlen_SectionTableEntry;

/* A port patch function exported to mods by name; the list ends with a null name. */
typedef struct mavlen_PatchExport {
    const char* name;
    uint64_t address;
} mavlen_PatchExport;

/* A native at a fixed guest address; the list ends with a null function. */
typedef struct mavlen_ManualPatchSymbol {
    uint64_t address;
    mavlen_func_t func;
} mavlen_ManualPatchSymbol;

#define MAVLEN_SECTION_ABSOLUTE 0xFFFEu
#define MAVLEN_SECTION_IMPORT 0xFFFDu
#define MAVLEN_SECTION_EVENT 0xFFFCu

MAVLEN_STATIC_ASSERT(sizeof(mavlen_FuncEntry) == 16, "FuncEntry layout");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_FuncEntry, offset) == 8, "FuncEntry offset");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_FuncEntry, rom_size) == 12, "FuncEntry rom_size");
MAVLEN_STATIC_ASSERT(sizeof(mavlen_RelocEntry) == 16, "RelocEntry layout");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_RelocEntry, target_section) == 8, "RelocEntry target_section");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_RelocEntry, type) == 12, "RelocEntry type");
MAVLEN_STATIC_ASSERT(sizeof(mavlen_SectionTableEntry) == 56, "SectionTableEntry layout");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_SectionTableEntry, funcs) == 16, "SectionTableEntry funcs");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_SectionTableEntry, num_funcs) == 24, "SectionTableEntry num_funcs");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_SectionTableEntry, relocs) == 32, "SectionTableEntry relocs");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_SectionTableEntry, num_relocs) == 40, "SectionTableEntry num_relocs");
MAVLEN_STATIC_ASSERT(offsetof(mavlen_SectionTableEntry, index) == 48, "SectionTableEntry index");

MAVLEN_END_C

#ifdef __cplusplus
namespace mavlen {
using FuncEntry = ::mavlen_FuncEntry;
using RelocEntry = ::mavlen_RelocEntry;
using SectionTableEntry = ::mavlen_SectionTableEntry;
} // namespace mavlen
#endif

#endif /* MAVLEN_H */
