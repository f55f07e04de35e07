// Mod UI callbacks run from game-side code: a cross-compiled MIPS program,
// translated, calls the native at its guest address through the game's
// registration; its callbacks log the element, the guest event record and the
// user data. The same callback run in unicorn on the same record agrees.
#include "context_fixture.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mavlenui/ui_callback_native.h"
#include "mavlenui/ui_callbacks.h"
#include "mips_harness/elf_file.h"
#include "mips_harness/unicorn_machine.h"
#include "port/game_registration.h"
#include "ui_callback_mod_code.h"

#include <cstring>
#include <map>

using namespace mavlenui;
using ui_test::Recorder;

namespace {

// Runs queued mod callbacks along the game's own path and checks what they saw. The translated
// `run_ui_callbacks` calls the host native at its guest address, the native runs each queued
// callback, and the callbacks write entries to a log in guest memory. Tests fill the queue by
// dispatching a click or by calling `queue_ui_callback`, then call `run_translated` and compare
// `log_entries`. Guest memory and the queue outlive a single test, so SetUp resets both.
gpr sext(uint32_t v) { return gpr(int64_t(int32_t(v))); }
// Event floats are logged as raw words, so expected values need the same bit pattern: 12.5f is
// 0x41480000.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

constexpr uint32_t stack_top = 0x80480000;
// Words in one guest log entry. It must match both the layout the mod code writes and the fields
// of LogEntry.
constexpr int log_words = 8;

// Fields stand in the order of the guest's log words. `record` is the guest address of the event
// record, and w0 to w3 are its four words, with the event type in w0.
struct LogEntry {
    uint32_t tag, element, record, w0, w1, w2, w3, userdata;
    bool operator==(const LogEntry&) const = default;
};
std::ostream& operator<<(std::ostream& o, const LogEntry& e) {
    return o << std::hex << "{" << e.tag << " el " << e.element << " at " << e.record << " [" << e.w0 << " " << e.w1
             << " " << e.w2 << " " << e.w3 << "] ud " << e.userdata << "}";
}

uint8_t* rdram() {
    // Reserved on first use and then shared, so the tests and the translated code work on the same
    // guest memory.
    static uint8_t* r = mavlen::reserve_rdram();
    return r;
}

// Which UI context the probe native saw open, once per call.
std::vector<uint32_t> probe_contexts;
MAVLEN_FUNC void probe_open_context(uint8_t*, mavlen_context*) {
    // Closing the context is how the probe learns which one is open. It is opened again so that
    // the rest of the callback runs as before; with none open there is nothing to restore.
    ContextId open = try_close_current_context();
    probe_contexts.push_back(open.slot_id);
    if (!(open == no_context))
        open.open();
}

class UICallbackNativeTest : public ui_test::ContextTest {
protected:
    static void SetUpTestSuite() {
        std::string error;
        elf_ = new std::optional<mips_harness::ElfFile>(mips_harness::ElfFile::load(UI_CALLBACK_MOD_ELF, &error));
        ASSERT_TRUE(elf_->has_value()) << error;
        // Symbol values from the ELF serve directly as guest addresses, both for callbacks and for
        // the log.
        for (const auto& s : (**elf_).symbols())
            (*symbols_)[s.name] = s.value;
        ASSERT_NE(rdram(), nullptr);
        port::register_game_patches();
        // Gives the probe a guest address of its own, so mod code can call it like any other
        // native. The null entry ends the list.
        static const mavlen_ManualPatchSymbol probe[] = {{0x8F0000FC, probe_open_context}, {0, nullptr}};
        mavlen::overlays::register_manual_patch_symbols(probe);
        // The translated code is registered at its link addresses, which is why an ELF symbol
        // value can be passed as a callback's address.
        ui_callback_mod_code_load_at_link_addresses();
    }
    void SetUp() override {
        ContextTest::SetUp();
        // Fresh data and bss for every test.
        for (const auto& s : (**elf_).sections()) {
            // Code sections are skipped because the translated functions run on the host; only
            // data has to be in guest memory.
            if (!(s.flags & mips_elf::shf_alloc) || (s.flags & mips_elf::shf_execinstr))
                continue;
            // A nobits section has no bytes in the file and must be zeroed here. This also puts
            // the log count back to its initial value.
            for (uint32_t i = 0; i < s.size; ++i)
                mavlen::write_u8(rdram(), s.address + i, s.type == mips_elf::sht_nobits ? 0 : s.data[i]);
        }
        // Callbacks left by an earlier test would otherwise run in this one and add log entries.
        while (take_ui_callback()) {
        }
        probe_contexts.clear();
        c = create_context();
    }
    uint32_t sym(const std::string& name) { return symbols_->at(name); }
    uint32_t word(uint32_t address) { return mavlen::read_u32(rdram(), address); }

    // Runs the game side's caller of the native, translated, on this thread.
    void run_translated() {
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        // Guest registers are 64 bits wide and hold 32-bit addresses sign-extended, so 0x80480000
        // becomes 0xFFFFFFFF80480000.
        ctx.r29 = sext(stack_top);
        run_ui_callbacks(rdram(), &ctx);
        EXPECT_EQ(uint32_t(ctx.r29), stack_top);
    }
    std::vector<LogEntry> log_entries() {
        std::vector<LogEntry> out;
        uint32_t n = word(sym("callback_log_count"));
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t w[log_words];
            for (int k = 0; k < log_words; ++k)
                w[k] = word(sym("callback_log") + (i * log_words + uint32_t(k)) * 4);
            // Entry i starts i * 32 bytes into the log; word 2 of entry 1 is at (8 + 2) * 4 = 40.
            out.push_back({w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]});
        }
        return out;
    }

    static inline std::optional<mips_harness::ElfFile>* elf_ = nullptr;
    static inline std::map<std::string, uint32_t>* symbols_ = new std::map<std::string, uint32_t>;
    ContextId c;
};

TEST_F(UICallbackNativeTest, ClickRunsBothCallbacksInOrderWithTheirRecord) {
    c.open();
    auto* button = c.create_element<Recorder>(c.get_root_element(), event_bit(EventType::Click), &log, "b");
    button->register_callback(c.slot_id, sym("on_first"), 0x1111);
    button->register_callback(c.slot_id, sym("on_second"), 0xFFFF2222); // sign-extended into r6
    const uint32_t element = button->get_resource_id().slot_id;
    button->get_rml_element()->DispatchEvent("click", {{"mouse_x", Rml::Variant(12.5f)}, {"mouse_y", Rml::Variant(-3.f)}});
    // Closed before the run, so the context seen by the probe must have been opened by the native
    // and not left open by the test.
    c.close();

    run_translated();
    // The guest caller stores its stack pointer here. The event record is expected at that very
    // address, and both callbacks get the same one.
    const uint32_t s = word(sym("caller_sp"));
    EXPECT_EQ(word(sym("caller_sp_after")), s) << "the native gives the stack pointer back";
    std::vector<LogEntry> got = log_entries();
    ASSERT_EQ(got.size(), 2u);
    // Byte 12 is not written for a click: the frame's own (zero) stack contents.
    const LogEntry first{0xF1, element, s, 1, bits(12.5f), bits(-3.f), got[0].w3, 0x1111};
    const LogEntry second{0xF2, element, s, 1, bits(12.5f), bits(-3.f), got[1].w3, 0xFFFF2222};
    EXPECT_EQ(got[0], first);
    EXPECT_EQ(got[1], second);
    EXPECT_EQ(probe_contexts, std::vector<uint32_t>{c.slot_id}) << "the callback's context is open while it runs";
    EXPECT_EQ(try_close_current_context(), no_context) << "and closed after";

    // The same callback in unicorn, given the same record, logs the same entry.
    mips_harness::UnicornMachine machine;
    machine.load(**elf_);
    const uint32_t record = 0x80200000;
    // Copies all four words, including the one a click does not write, so the two runs can be
    // compared in full.
    for (uint32_t i = 0; i < 4; ++i)
        machine.write32(record + i * 4, word(s + i * 4));
    mips_harness::CallResult r = machine.call(sym("on_first"), {element, record, 0x1111});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(machine.read32(sym("callback_log_count")), 1u);
    uint32_t w[log_words];
    for (int k = 0; k < log_words; ++k)
        w[k] = machine.read32(sym("callback_log") + uint32_t(k) * 4);
    EXPECT_EQ((LogEntry{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]}),
              (LogEntry{0xF1, element, record, first.w0, first.w1, first.w2, first.w3, 0x1111}));
}

TEST_F(UICallbackNativeTest, RecordsOfEachEventKind) {
    // The events are queued directly, so no such element has to exist; the id only has to come out
    // unchanged in the log.
    const ResourceId element(0x40000007);
    const UICallback cb{c.slot_id, sym("on_first"), 5};
    struct Case {
        Event event;
        // False for kinds that are dropped without calling the guest, which therefore leave no log
        // entry.
        bool runs;
        uint32_t w1, w2, w3; // w3 only checked for drags
    };
    const Case cases[] = {
        {{EventType::Focus, EventFocus{true}}, true, 1, 0, 0},
        {{EventType::Focus, EventFocus{false}}, true, 0, 0, 0},
        {{EventType::Text, EventText{"typed"}}, false, 0, 0, 0},
        {{EventType::Hover, EventHover{true}}, true, 1, 0, 0},
        {{EventType::Enable, EventEnable{false}}, true, 0, 0, 0},
        {{EventType::Drag, EventDrag{4.f, 8.f, DragPhase::End}}, true, bits(4.f), bits(8.f), 3},
        {{EventType::Navigate, EventNavigate{NavDirection::Up}}, false, 0, 0, 0},
        {{EventType::MouseButton, EventMouseButton{1, 2, MouseButton::Left, true}}, false, 0, 0, 0},
        {{EventType::Update, std::monostate{}}, true, 0, 0, 0},
        {{EventType::MenuAction, EventMenuAction{MenuAction::Back}}, true, 3, 0, 0},
    };
    // Everything is queued before a single run, so the log must also keep the order of the queue.
    for (const Case& k : cases)
        queue_ui_callback(element, k.event, cb);
    run_translated();
    std::vector<LogEntry> got = log_entries();
    size_t i = 0;
    for (const Case& k : cases) {
        if (!k.runs)
            continue;
        ASSERT_LT(i, got.size());
        // The index moves only for cases that run. Three of the ten are dropped, so seven entries
        // are expected.
        const LogEntry& e = got[i++];
        SCOPED_TRACE(uint32_t(k.event.type));
        EXPECT_EQ(e.w0, uint32_t(k.event.type));
        EXPECT_EQ(e.w1, k.w1);
        EXPECT_EQ(e.w2, k.w2);
        // For other kinds word 3 keeps whatever was there before, so it has no fixed value to
        // compare.
        if (k.event.type == EventType::Drag) {
            EXPECT_EQ(e.w3, k.w3);
        }
        EXPECT_EQ(e.element, element.slot_id);
        EXPECT_EQ(e.userdata, 5u);
    }
    EXPECT_EQ(i, got.size()) << "Text, Navigate and MouseButton callbacks are dropped";
    EXPECT_FALSE(take_ui_callback()) << "the queue is drained";
}

TEST_F(UICallbackNativeTest, StaleRecordWordsAreCleared) {
    // A drag leaves word 3 set; a later focus record must not show stale x/y.
    const UICallback cb{c.slot_id, sym("on_first"), 0};
    queue_ui_callback(ResourceId(1), Event{EventType::Drag, EventDrag{9.f, 9.f, DragPhase::Move}}, cb);
    queue_ui_callback(ResourceId(1), Event{EventType::Focus, EventFocus{true}}, cb);
    // The drag fills the words with 9, 9 and 2. The focus event then writes 1 over x and clears y,
    // but leaves the 2.
    run_translated();
    std::vector<LogEntry> got = log_entries();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].w1, 1u);
    EXPECT_EQ(got[1].w2, 0u);
    EXPECT_EQ(got[1].w3, 2u) << "byte 12 is not written outside drags: still the drag's phase";
}

TEST_F(UICallbackNativeTest, EmptyQueueTouchesNoGuestMemory) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r29 = sext(stack_top);
    // Marks 16 bytes on each side of the stack pointer with distinct values, so a write to the
    // frame or just above it would show.
    for (uint32_t i = 0; i < 8; ++i)
        mavlen::write_u32(rdram(), stack_top - 16 + i * 4, 0xA5A50000 + i);
    // Calls the native directly, because the translated caller uses the stack itself.
    mavlen_run_ui_callbacks(rdram(), &ctx);
    EXPECT_EQ(uint32_t(ctx.r29), stack_top);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(word(stack_top - 16 + i * 4), 0xA5A50000 + i);
    EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(run_ui_callbacks_address), &mavlen_run_ui_callbacks);
}

TEST_F(UICallbackNativeTest, CallbackWithoutFunctionEndsTheProcess) {
    // No function is registered at this address, so the lookup fails when the callback is due. The
    // exit happens in the child process that EXPECT_EXIT starts, and the remaining tests can go
    // on.
    queue_ui_callback(ResourceId(1), Event{EventType::Click, EventClick{0, 0}}, UICallback{c.slot_id, 0x80700000, 0});
    EXPECT_EXIT(run_translated(), ::testing::ExitedWithCode(1), "Failed to find function at 0x80700000");
}

} // namespace
