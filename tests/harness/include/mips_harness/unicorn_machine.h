#pragma once
// Runs MIPS code from a cross-compiled ELF in unicorn, as an independent oracle
// for translated code. MIPS32 big-endian (unicorn's MIPS64 mode does not run
// here), FPU in the 32-register FR=0 form that -mabi=32 uses.
//
// RAM is mapped at physical 0 and reached through kseg0 (0x80000000 + physical),
// as on the console. A call returns through a stop address in low RAM.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

struct uc_struct;
struct uc_context;

namespace mips_elf {
class ElfFile;
}

namespace mips_harness {

using mips_elf::ElfFile;

struct MemoryWrite {
    std::uint32_t address;  // virtual address as the code used it
    std::uint32_t size;
    std::uint64_t value;
};

struct CallResult {
    bool ok = false;
    std::string error;         // unicorn's message when ok is false
    std::uint32_t v0 = 0, v1 = 0;
    std::uint64_t instructions = 0;
};

class UnicornMachine {
public:
    static constexpr std::uint32_t kStopAddress = 0x80000100;
    static constexpr std::uint32_t kKseg0 = 0x80000000;
    // Low RAM below the usual code address holds the harness's own stubs.
    static constexpr std::uint32_t kStoreFpuStub = 0x80000110;
    static constexpr std::uint32_t kLoadFpuStub = 0x800001A0;
    static constexpr std::uint32_t kFpuSaveArea = 0x80000280;

    explicit UnicornMachine(std::uint32_t ram_size = 16u << 20);
    ~UnicornMachine();
    UnicornMachine(const UnicornMachine&) = delete;
    UnicornMachine& operator=(const UnicornMachine&) = delete;

    // Copies every allocated section of the ELF to its address (NOBITS zeroed).
    void load(const ElfFile& elf);

    // Calls the function at `address` with up to eight word arguments (a0-a3, then
    // the o32 stack slots). The stack starts just below the top of RAM.
    CallResult call(std::uint32_t address, std::initializer_list<std::uint32_t> args = {},
                    std::uint64_t max_instructions = 200'000'000);
    CallResult call(std::uint32_t address, const std::vector<std::uint32_t>& args,
                    std::uint64_t max_instructions = 200'000'000);

    std::uint32_t gpr(int index) const;
    void set_gpr(int index, std::uint32_t value);
    // FPU registers as raw 32-bit words; doubles live in even/odd pairs (FR=0).
    // They are loaded into the CPU at each call and read back after it.
    std::uint32_t fpr(int index) const;
    void set_fpr(int index, std::uint32_t value);
    double fpr_double(int even_index) const;
    void set_fpr_double(int even_index, double value);
    float fpr_float(int index) const;
    void set_fpr_float(int index, float value);
    std::uint32_t fcsr() const;
    void set_fcsr(std::uint32_t value);

    // Memory by virtual address (kseg0/kseg1), in the console's big-endian order.
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t size) const;
    void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    std::uint32_t read32(std::uint32_t address) const;
    void write32(std::uint32_t address, std::uint32_t value);

    // Records every store while enabled; cleared by each call when enabled.
    void track_writes(bool enabled) { tracking_ = enabled; }
    const std::vector<MemoryWrite>& writes() const { return writes_; }

    std::uint32_t ram_size() const { return ram_size_; }

    // Runs `callback` each time execution reaches `address`, before the
    // instruction there: with a return at that address (the caller writes
    // it), the callback plays a native routine.
    using Callback = std::function<void(UnicornMachine&)>;
    void on_reach(std::uint32_t address, Callback callback);
    // Clears Status.ERL and EXL, so that kuseg addresses go through the TLB.
    void use_tlb();
    // Sets or clears Status.FR: with it set, each FPU register is 64 bits and
    // an odd register is no longer the upper half of the even one below it
    // (fpr() then reads and writes the low halves).
    void set_status_fr(bool fr);
    bool status_fr() const;

private:
    static void on_write(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value, void* user);
    static void on_code(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* user);
    std::uint32_t physical(std::uint32_t address) const;
    void run_stub(std::uint32_t address);
    void install_stubs();
    void enable_fpu();
    void write_fpu_state();
    void read_fpu_state();

    uc_struct* uc_ = nullptr;
    std::uint32_t ram_size_;
    bool tracking_ = false;
    bool in_call_ = false;  // stubs are neither counted nor recorded
    std::vector<MemoryWrite> writes_;
    struct Reach {
        UnicornMachine* machine;
        Callback callback;
    };
    std::list<Reach> reaches_;
    static void on_reach_hook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* user);
    std::uint64_t executed_ = 0;
    std::uint32_t fprs_[32] = {};
    std::uint32_t fcsr_ = 0;
};

} // namespace mips_harness
