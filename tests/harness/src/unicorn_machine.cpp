/*
 * Runs big-endian MIPS32 code in the Unicorn emulator on one block of RAM at physical address 0,
 * and reports how each call ended. The constructor sets up the CPU, memory, hooks and two small
 * FPU stubs; after that a program is loaded and its functions are run with call. The FPU registers
 * live in fprs_ and fcsr_ between calls and pass through a save area in RAM before and after each
 * one. in_call_ tells the hooks whether the program or a stub is running.
 */
#include "mips_harness/unicorn_machine.h"

#include "mips_harness/elf_file.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <stdexcept>

namespace mips_harness {
namespace {

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// Status bit 29 makes coprocessor 1, the FPU, usable, and bit 26 selects the FR register form.
constexpr std::uint32_t kStatusCu1 = 1u << 29;
constexpr std::uint32_t kStatusFr = 1u << 26;

} // namespace

UnicornMachine::UnicornMachine(std::uint32_t ram_size) : ram_size_(ram_size) {
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc_), "uc_open");
    // The 24KF has the FPU, in the FR=0 register form the o32 ABI expects.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_24KF), "cpu model");
    check(uc_mem_map(uc_, 0, ram_size_, UC_PROT_ALL), "uc_mem_map");
    uc_hook hook;
    // A begin address above the end address makes Unicorn call the hook for every address.
    check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&UnicornMachine::on_write), this, 1, 0),
          "write hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&UnicornMachine::on_code), this, 1, 0),
          "code hook");
    enable_fpu();
    // Writes code into RAM, so it has to follow the mapping.
    install_stubs();
}

UnicornMachine::~UnicornMachine() {
    if (uc_) uc_close(uc_);
}

// Drops the segment bits, so 0x80001000 and 0xA0001000 both give 0x1000. Only the first byte is
// checked; read and write check the length themselves.
std::uint32_t UnicornMachine::physical(std::uint32_t address) const {
    const std::uint32_t p = address & 0x1FFFFFFF;
    if (p >= ram_size_) throw std::out_of_range("address outside the harness RAM");
    return p;
}

// Without this bit the first FPU instruction raises an exception. call repeats it, as the program
// may have changed Status since.
void UnicornMachine::enable_fpu() {
    std::uint32_t status = 0;
    uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &status);
    status |= kStatusCu1;
    uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &status);
}

void UnicornMachine::load(const ElfFile& elf) {
    for (const auto& seg : elf.load_segments()) {
        std::vector<std::uint8_t> bytes = seg.bytes;
        bytes.resize(seg.memory_size, 0);
        write(seg.address, bytes);
    }
}

// Stores made by the FPU stubs are left out, because in_call_ is false while they run.
void UnicornMachine::on_write(uc_struct*, int, std::uint64_t address, int size, std::int64_t value, void* user) {
    auto* self = static_cast<UnicornMachine*>(user);
    if (!self->tracking_ || !self->in_call_) return;
    self->writes_.push_back({std::uint32_t(address), std::uint32_t(size), std::uint64_t(value)});
}

void UnicornMachine::on_reach(std::uint32_t address, Callback callback) {
    reaches_.push_back({this, std::move(callback)});
    uc_hook hook;
    // Unicorn keeps the pointer to the new element, so reaches_ must not move its elements as it
    // grows. Equal begin and end addresses limit the hook to one instruction.
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&UnicornMachine::on_reach_hook),
                      &reaches_.back(), address, address),
          "reach hook");
}

void UnicornMachine::on_reach_hook(uc_struct*, std::uint64_t, std::uint32_t, void* user) {
    auto* reach = static_cast<Reach*>(user);
    reach->callback(*reach->machine);
}

void UnicornMachine::use_tlb() {
    std::uint32_t status = 0;
    uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &status);
    // Clears EXL and ERL. While ERL is set the CPU maps the low 2 GiB straight to physical memory,
    // without asking the TLB.
    status &= ~0x6u;
    uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &status);
}

void UnicornMachine::set_status_fr(bool fr) {
    std::uint32_t status = 0;
    uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &status);
    status = fr ? (status | kStatusFr) : (status & ~kStatusFr);
    uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &status);
}

bool UnicornMachine::status_fr() const {
    std::uint32_t status = 0;
    uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &status);
    return (status & kStatusFr) != 0;
}

void UnicornMachine::on_code(uc_struct*, std::uint64_t, std::uint32_t, void* user) {
    auto* self = static_cast<UnicornMachine*>(user);
    if (self->in_call_) ++self->executed_;
}

CallResult UnicornMachine::call(std::uint32_t address, std::initializer_list<std::uint32_t> args,
                                std::uint64_t max_instructions) {
    return call(address, std::vector<std::uint32_t>(args), max_instructions);
}

// Returns a failed run as result.error, but throws on more than eight arguments or a failing stub.
// A limit of 0 means no limit to Unicorn.
CallResult UnicornMachine::call(std::uint32_t address, const std::vector<std::uint32_t>& args,
                                std::uint64_t max_instructions) {
    if (args.size() > 8) throw std::invalid_argument("at most eight arguments");
    writes_.clear();
    executed_ = 0;
    // o32: the caller reserves 16 bytes of argument slots even for register arguments.
    const std::uint32_t sp = (kKseg0 + ram_size_ - 64) & ~7u;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The first four go to $4 to $7. The fifth goes to sp + 16, just past the slots of those
        // four.
        if (i < 4) set_gpr(4 + int(i), args[i]);
        else write32(sp + std::uint32_t(4 * i), args[i]);
    }
    enable_fpu();
    write_fpu_state();
    set_gpr(29, sp);
    set_gpr(31, kStopAddress);
    executed_ = 0;

    CallResult result;
    // Set only around this run, so that the stubs are neither counted nor logged.
    in_call_ = true;
    uc_err err = uc_emu_start(uc_, address, kStopAddress, 0, max_instructions);
    in_call_ = false;
    std::uint32_t pc = 0;
    // The PC must be read before read_fpu_state: its stub also ends at kStopAddress and would make
    // a call that was cut short look finished.
    uc_reg_read(uc_, UC_MIPS_REG_PC, &pc);
    result.instructions = executed_;
    if (err != UC_ERR_OK) {
        result.error = uc_strerror(err);
    } else if (pc != kStopAddress) {
        result.error = "stopped before returning (instruction limit?)";
    } else {
        result.ok = true;
    }
    read_fpu_state();
    result.v0 = gpr(2);
    result.v1 = gpr(3);
    return result;
}

std::uint32_t UnicornMachine::gpr(int index) const {
    std::uint32_t v = 0;
    // Register 0 is fixed at zero, so it is not asked for, and set_gpr ignores writes to it.
    if (index != 0) uc_reg_read(uc_, UC_MIPS_REG_0 + index, &v);
    return v;
}
void UnicornMachine::set_gpr(int index, std::uint32_t value) {
    if (index != 0) uc_reg_write(uc_, UC_MIPS_REG_0 + index, &value);
}

std::uint32_t UnicornMachine::fpr(int index) const { return fprs_[index & 31]; }
// Changes the copy only; the CPU gets the value at the next call. The mask wraps the index, so 33
// means 1.
void UnicornMachine::set_fpr(int index, std::uint32_t value) { fprs_[index & 31] = value; }
double UnicornMachine::fpr_double(int even_index) const {
    // In the FR=0 form the even register holds the low word and the odd one the high word: 1.0 is
    // 0 in $f0 and 0x3FF00000 in $f1.
    const std::uint64_t bits = (std::uint64_t(fpr(even_index + 1)) << 32) | fpr(even_index);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
void UnicornMachine::set_fpr_double(int even_index, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    set_fpr(even_index, std::uint32_t(bits));
    set_fpr(even_index + 1, std::uint32_t(bits >> 32));
}
float UnicornMachine::fpr_float(int index) const {
    const std::uint32_t bits = fpr(index);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
void UnicornMachine::set_fpr_float(int index, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    set_fpr(index, bits);
}
std::uint32_t UnicornMachine::fcsr() const { return fcsr_; }
void UnicornMachine::set_fcsr(std::uint32_t value) { fcsr_ = value; }

// unicorn 2.0.1 exposes neither the FPU registers nor FCSR, so they move through
// the save area with lwc1/swc1 and ctc1/cfc1 stubs around every call.
void UnicornMachine::write_fpu_state() {
    // The save area is 32 words of registers followed by FCSR at byte 128, the layout the stubs
    // are written for.
    for (std::uint32_t i = 0; i < 32; ++i) write32(kFpuSaveArea + 4 * i, fprs_[i]);
    write32(kFpuSaveArea + 128, fcsr_);
    run_stub(kLoadFpuStub);
}

void UnicornMachine::read_fpu_state() {
    run_stub(kStoreFpuStub);
    for (std::uint32_t i = 0; i < 32; ++i) fprs_[i] = read32(kFpuSaveArea + 4 * i);
    fcsr_ = read32(kFpuSaveArea + 128);
}

// The stubs overwrite k1 and need k0 and ra set for them, so all three are put back and the
// program sees no change. A stub is 36 instructions long, within the limit of 64.
void UnicornMachine::run_stub(std::uint32_t address) {
    const std::uint32_t ra = gpr(31), k0 = gpr(26), k1 = gpr(27);
    set_gpr(26, kFpuSaveArea);
    set_gpr(31, kStopAddress);
    check(uc_emu_start(uc_, address, kStopAddress, 0, 64), "fpu stub");
    set_gpr(31, ra);
    set_gpr(26, k0);
    set_gpr(27, k1);
}

void UnicornMachine::install_stubs() {
    // A nop where calls return to, so emulation can stop there.
    write32(kStopAddress, 0);
    write32(kStopAddress + 4, 0);
    constexpr std::uint32_t k0 = 26, k1 = 27;
    std::uint32_t store = kStoreFpuStub, load = kLoadFpuStub;
    auto emit = [this](std::uint32_t& at, std::uint32_t word) {
        write32(at, word);
        at += 4;
    };
    for (std::uint32_t i = 0; i < 32; ++i) {
        // For i = 1 this gives 0xE7410004, swc1 $f1, 4(k0).
        emit(store, (0x39u << 26) | (k0 << 21) | (i << 16) | (4 * i));  // swc1 $fi, 4i(k0)
        emit(load, (0x31u << 26) | (k0 << 21) | (i << 16) | (4 * i));   // lwc1 $fi, 4i(k0)
    }
    emit(store, 0x4440F800u | (k1 << 16));                 // cfc1 k1, $31
    emit(store, (0x2Bu << 26) | (k0 << 21) | (k1 << 16) | 128);  // sw k1, 128(k0)
    emit(load, (0x23u << 26) | (k0 << 21) | (k1 << 16) | 128);   // lw k1, 128(k0)
    emit(load, 0x44C0F800u | (k1 << 16));                  // ctc1 k1, $31
    for (std::uint32_t* at : {&store, &load}) {
        emit(*at, 0x03E00008);  // jr ra
        // A nop for the delay slot, which runs before the jump takes effect.
        emit(*at, 0);
    }
}

std::vector<std::uint8_t> UnicornMachine::read(std::uint32_t address, std::uint32_t size) const {
    std::vector<std::uint8_t> out(size);
    if (size == 0) return out;
    const std::uint32_t p = physical(address);
    // Added in 64 bits, so a large size cannot wrap around the limit.
    if (std::uint64_t(p) + size > ram_size_) throw std::out_of_range("read outside the harness RAM");
    check(uc_mem_read(uc_, p, out.data(), size), "uc_mem_read");
    return out;
}

// Writes from the host do not pass through the write hook, so they do not show up in writes_.
void UnicornMachine::write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    const std::uint32_t p = physical(address);
    if (std::uint64_t(p) + bytes.size() > ram_size_) throw std::out_of_range("write outside the harness RAM");
    check(uc_mem_write(uc_, p, bytes.data(), bytes.size()), "uc_mem_write");
}

std::uint32_t UnicornMachine::read32(std::uint32_t address) const {
    auto b = read(address, 4);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

void UnicornMachine::write32(std::uint32_t address, std::uint32_t value) {
    write(address, {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)});
}

} // namespace mips_harness
