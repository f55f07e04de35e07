#include "runner.h"

#include "mavlen/rdram.h"

#include <sstream>
#include <stdexcept>

namespace jit_test {

std::uint8_t* rdram() {
    static std::uint8_t* const ram = [] {
        std::uint8_t* r = mavlen::reserve_rdram();
        if (r == nullptr) throw std::runtime_error("cannot reserve the emulated RAM");
        return r;
    }();
    return ram;
}

void write_guest(std::uint8_t* ram, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) mavlen::write_u8(ram, address + std::uint32_t(i), bytes[i]);
}

std::vector<std::uint8_t> read_guest(std::uint8_t* ram, std::uint32_t address, std::uint32_t size) {
    std::vector<std::uint8_t> out(size);
    for (std::uint32_t i = 0; i < size; ++i) out[i] = mavlen::read_u8(ram, address + i);
    return out;
}

void load_image(std::uint8_t* ram, const Program& program) {
    write_guest(ram, program.begin, program.context.image);
}

std::vector<std::uint32_t>& triggered_events() {
    static std::vector<std::uint32_t> events;
    return events;
}

namespace {
void record_event(std::uint8_t*, mavlen_context*, std::uint32_t event_index) {
    triggered_events().push_back(event_index);
}
} // namespace

N64Mavlen::LiveGeneratorInputs runtime_inputs(const Program* program) {
    N64Mavlen::LiveGeneratorInputs in;
    in.cop0_status_write = &cop0_status_write;
    in.cop0_status_read = &cop0_status_read;
    in.switch_error = &switch_error;
    in.do_break = &do_break;
    in.get_function = &get_function;
    in.tlb_lookup = &_tlb_lookup;
    in.syscall_handler = &mavlen_syscall_handler;
    in.pause_self = &pause_self;
    in.trigger_event = &record_event;
    in.reference_section_addresses = section_addresses;
    in.local_section_addresses = program ? program->section_addresses.data() : nullptr;
    return in;
}

N64Mavlen::LiveGeneratorOutput translate_live(const N64Mavlen::TranslationContext& context,
                                              const N64Mavlen::LiveGeneratorInputs& inputs,
                                              std::vector<std::size_t>* failed) {
    N64Mavlen::LiveGenerator generator(context.functions.size(), inputs);
    N64Mavlen::StaticFunctionLists statics(context.sections.size());
    std::ostringstream scratch;
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const bool before = generator.failed();
        const bool ok = N64Mavlen::translate_function_live(generator, context, i, scratch, statics, true);
        if ((!ok || (!before && generator.failed())) && failed != nullptr) failed->push_back(i);
        scratch.str({});
    }
    return generator.finish();
}

void call_translated(mavlen_func_t function, mavlen_context& ctx, const std::vector<std::uint32_t>& args) {
    auto sext = [](std::uint32_t v) { return std::uint64_t(std::int64_t(std::int32_t(v))); };
    gpr* argument_registers[4] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i < 4) *argument_registers[i] = sext(args[i]);
        else mavlen::write_u32(rdram(), kStackPointer + std::uint32_t(4 * i), args[i]);
    }
    ctx.r29 = sext(kStackPointer);
    ctx.r31 = sext(kReturnAddress);
    function(rdram(), &ctx);
}

} // namespace jit_test
