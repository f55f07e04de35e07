/*
 * Runs a big-endian MIPS game image in unicorn and serves its library calls with C++ handlers. A
 * code hook on each handler's address enters dispatch(), which moves virtual time on and runs the
 * handler; the handler reads the guest registers and normally sets pc to the caller, so the stub's
 * own code is skipped. Thread switches happen inside handlers, by saving one register set and
 * loading another. Timer, retrace and device messages collect in external_ and reach the game's
 * queues during a send or receive call or in the idle loop. The handlers must be installed before
 * the hooks, whose addresses come from natives_.
 */
#include "fake_console.h"

#include "layout.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

namespace testgame {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using s32 = std::int32_t;
using u64 = std::uint64_t;

// Boot and every thread entry return here.
constexpr u32 exit_address = 0x80000100u;
// Twice the memory size run() reports to the game, so the handle from osCartRomInit at 0x80800000
// lies in mapped memory above what the game is told it has.
constexpr u32 ram_size = 16u << 20;
// Lies at physical 0x0F000000, outside ram_size, so run() maps an extra page for it.
constexpr u32 fixed_natives = 0x8F000000u;
constexpr int pc_index = 34;  // in a saved register set: r0-r31, hi, lo, pc
constexpr u64 native_cost_us = 5;  // virtual time each library call takes

// Takes 32 bytes in the pak header: size at 0, game code at 4, company at 8, ext at 10 and name at
// 14. The last two bytes are written as zero.
struct PakRecord {
    u32 size = 0, game_code = 0;
    u16 company = 0;
    std::array<u8, 4> ext{};
    std::array<u8, 16> name{};
    // The size plays no part. osPfsAllocateFile refuses a zero game code or company, so a record
    // it fills is in use.
    bool in_use() const { return game_code != 0 && company != 0; }
};

class Console {
public:
    // rom and symbols are held by reference and must outlive the Console; the conditions are
    // copied.
    Console(const std::vector<u8>& rom, const std::map<std::string, u32>& symbols, const BootConditions& conditions,
            ConsoleState state)
        : rom_(rom), symbols_(symbols), conditions_(conditions), state_(std::move(state)) {
        // An empty save becomes TG_SAVE_SIZE zero bytes, and existing contents are kept up to that
        // size.
        state_.sram.resize(TG_SAVE_SIZE, 0);
        // With a header of another length directory_ stays empty, and pak_check() creates a blank
        // one when a pak is first found.
        if (state_.pak_header.size() == 16 * 32) {
            directory_.emplace();
            for (std::size_t n = 0; n < 16; ++n) {
                const u8* p = state_.pak_header.data() + 32 * n;
                PakRecord& r = (*directory_)[n];
                // Numbers are little-endian in the header, unlike in guest memory: 2C 01 00 00
                // gives 300. run() writes them back the same way.
                r.size = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
                r.game_code = u32(p[4]) | u32(p[5]) << 8 | u32(p[6]) << 16 | u32(p[7]) << 24;
                r.company = u16(p[8] | p[9] << 8);
                std::memcpy(r.ext.data(), p + 10, 4);
                std::memcpy(r.name.data(), p + 14, 16);
            }
        }
    }
    ~Console() {
        if (uc_) uc_close(uc_);
    }

    ConsoleRun run();

private:
    // The saved registers are current only while the thread is off turn; those of the running
    // thread are in unicorn.
    struct Thread {
        s32 id = 0, priority = 0;
        std::array<u32, 35> regs{};
    };
    // jam puts the message at the front of its queue. retry keeps it for a later attempt if the
    // queue is full; otherwise it is dropped.
    struct Message {
        u32 queue, message;
        bool jam, retry;
    };
    // value is the absolute count at which the timer expires, and interval is in the same ticks,
    // with 0 for a timer that fires once.
    struct Timer {
        u64 value, interval;
        u32 queue, message;
    };

    // Memory, by guest address (kseg0 maps to the physical RAM at 0).
    static u32 physical(u32 address) { return address & 0x1FFFFFFFu; }
    // v stays 0 when the read fails, so an unmapped address reads as 0.
    u8 r8(u32 a) {
        u8 v = 0;
        uc_mem_read(uc_, physical(a), &v, 1);
        return v;
    }
    void w8(u32 a, u8 v) { uc_mem_write(uc_, physical(a), &v, 1); }
    // Put together byte by byte in the guest's big-endian order, so it needs no alignment and does
    // not depend on the host.
    u32 r32(u32 a) { return u32(r8(a)) << 24 | u32(r8(a + 1)) << 16 | u32(r8(a + 2)) << 8 | r8(a + 3); }
    void w16(u32 a, u16 v) {
        w8(a, u8(v >> 8));
        w8(a + 1, u8(v));
    }
    void w32(u32 a, u32 v) {
        for (int i = 0; i < 4; ++i) w8(a + i, u8(v >> (24 - 8 * i)));
    }

    // Registers and the calling form: arguments in a0-a3, then sp+16 on.
    u32 reg(int r) {
        u32 v = 0;
        uc_reg_read(uc_, r == pc_index ? UC_MIPS_REG_PC : r == 32 ? UC_MIPS_REG_HI : r == 33 ? UC_MIPS_REG_LO : UC_MIPS_REG_0 + r, &v);
        return v;
    }
    void set_reg(int r, u32 v) {
        uc_reg_write(uc_, r == pc_index ? UC_MIPS_REG_PC : r == 32 ? UC_MIPS_REG_HI : r == 33 ? UC_MIPS_REG_LO : UC_MIPS_REG_0 + r, &v);
    }
    // Reads the live registers, so a handler must fetch its arguments before it switches threads.
    // Argument 6, for example, is at sp+24.
    u32 arg(int i) { return i < 4 ? reg(4 + i) : r32(reg(29) + 16 + 4 * u32(i - 4)); }
    // A handler has to call this before any switch, so that the pc saved for the thread is the
    // caller's. block() relies on the opposite: pc still at the stub, so that the call is
    // repeated.
    void return_void() { set_reg(pc_index, reg(31)); }
    void ret(u32 v0) {
        set_reg(2, v0);
        return_void();
    }

    void fail(std::string why) {
        // The first error is kept, as later ones may only follow from it. dispatch() does nothing
        // more once it is set.
        if (error_.empty()) error_ = std::move(why) + " (thread at 0x" + hex(current_) + ")";
        uc_emu_stop(uc_);
    }
    static std::string hex(u32 v) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", v);
        return text;
    }

    // Threads: one turn, a run queue by priority (a thread goes ahead of those
    // of equal priority), waiting lists named by queue address (+4 for senders).
    void insert(std::vector<u32>& list, u32 t) {
        // Lists run from high to low priority. Inserting an 8 into 10, 8, 8, 5 stops at the first
        // entry not above 8 and gives 10, new 8, 8, 8, 5. The thread must already be in threads_.
        const s32 p = threads_.at(t).priority;
        auto at = std::find_if(list.begin(), list.end(), [&](u32 o) { return threads_.at(o).priority <= p; });
        list.insert(at, t);
    }
    void switch_to(u32 t, bool keep_current) {
        // keep_current must be false when the turn leaves boot or an ended thread, since neither
        // has an entry in threads_ to save into.
        if (keep_current) {
            Thread& now = threads_.at(current_);
            for (int r = 0; r < 35; ++r) now.regs[r] = reg(r);
        }
        current_ = t;
        const Thread& next = threads_.at(t);
        // Starts at 1 because r0 is fixed at zero.
        for (int r = 1; r < 34; ++r) set_reg(r, next.regs[r]);
        set_reg(pc_index, next.regs[pc_index]);
    }
    void hand_over(bool keep_current) {
        if (run_queue_.empty()) return fail("No threads left to run");
        const u32 t = run_queue_.front();
        run_queue_.erase(run_queue_.begin());
        switch_to(t, keep_current);
    }
    void preempt_check() {
        // Only a strictly higher priority takes the turn. During boot the run queue is empty,
        // because osStartThread just notes first_thread_, so this returns before looking up
        // current_ 0.
        if (run_queue_.empty() || threads_.at(run_queue_.front()).priority <= threads_.at(current_).priority) return;
        const u32 t = run_queue_.front();
        run_queue_.erase(run_queue_.begin());
        // insert() places the preempted thread ahead of its equals, so it resumes before them.
        insert(run_queue_, current_);
        switch_to(t, true);
    }
    // The thread waits in the list; its call starts again when it is woken.
    void block(u32 list) {
        // The handler must not have returned to the caller yet. The saved registers still hold the
        // call's arguments, which the repeated call reads again.
        insert(waiting_[list], current_);
        hand_over(true);
    }
    // Makes one thread ready but does not switch; the caller follows with preempt_check(). The
    // woken thread repeats its call and waits again if another thread got there first.
    void wake_head(u32 list) {
        auto& waiting = waiting_[list];
        if (waiting.empty()) return;
        insert(run_queue_, waiting.front());
        waiting.erase(waiting.begin());
    }

    // Message queues in the game's records.
    bool mq_send(u32 q, u32 message, bool jam) {
        // The queue record holds the number of messages at +8, the index of the oldest at +12, the
        // capacity at +16 and the array address at +20.
        const u32 valid = r32(q + 8), first = r32(q + 12), capacity = r32(q + 16), array = r32(q + 20);
        // Also turns away a capacity of 0, which would otherwise reach the modulo below.
        if (valid >= capacity) return false;
        if (jam) {
            // The slot before the oldest, wrapping round: with first 0 and capacity 4 it is slot
            // 3, which becomes the new first. Adding capacity before subtracting keeps the
            // unsigned value from going below zero.
            const u32 slot = (first + capacity - 1) % capacity;
            w32(array + 4 * slot, message);
            w32(q + 12, slot);
        } else {
            // The slot after the newest: first 3 with 2 messages and capacity 4 gives slot 1.
            w32(array + 4 * ((first + valid) % capacity), message);
        }
        w32(q + 8, valid + 1);
        wake_head(q);
        return true;
    }
    bool mq_receive(u32 q, u32 out) {
        const u32 valid = r32(q + 8), first = r32(q + 12), capacity = r32(q + 16), array = r32(q + 20);
        if (valid == 0) return false;
        // An output address of 0 takes the message out and discards it.
        if (out != 0) w32(out, r32(array + 4 * first));
        w32(q + 12, (first + 1) % capacity);
        w32(q + 8, valid - 1);
        // A slot is free now, so a thread waiting to send may try again.
        wake_head(q + 4);
        return true;
    }

    // Outside events: posted now, delivered by the thread holding the turn.
    void post(u32 q, u32 message, bool retry) {
        if (q != 0) external_.push_back({q, message, false, retry});
    }
    // An event the game never registered gets queue 0 from the map lookup, and post() ignores it.
    void post_event(u32 event) { post(event_queues_[event], event_messages_[event], true); }
    // 46.875 ticks to the microsecond: the starting time of 1000 us is count 46875.
    u64 count() const { return now_us_ * 46875 / 1000; }
    u64 vi_time(u64 n) const { return n * 1000000 / 60; }
    std::optional<u64> next_event_time() const {
        std::optional<u64> next;
        if (vi_queue_ != 0) next = vi_time(vi_counter_);
        for (const auto& [address, t] : timers_) {
            // Rounded up so that the timer is really due at that time. A value of 47 gives 2 us;
            // rounding down would give 1 us, where count() is only 46, and the idle loop would not
            // advance.
            const u64 at = (t.value * 1000 + 46874) / 46875;
            if (!next || at < *next) next = at;
        }
        return next;
    }
    void post_due_events() {
        while (vi_queue_ != 0 && vi_time(vi_counter_) <= now_us_) {
            ++vi_counter_;
            // With a retrace count of 2, every second retrace posts a message.
            if (--vi_countdown_ == 0) {
                vi_countdown_ = vi_retrace_;
                // No retry: a retrace that finds its queue full is lost, whereas a timer message
                // is kept.
                post(vi_queue_, vi_message_, false);
            }
        }
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.value > count()) {
                ++it;
                continue;
            }
            post(it->second.queue, it->second.message, true);
            if (it->second.interval == 0) {
                it = timers_.erase(it);
            } else {
                // The next period counts from now and not from the missed due time, so a late
                // timer does not fire several times to catch up.
                it->second.value = it->second.interval + count();
                ++it;
            }
        }
    }
    void deliver(const Message& m, std::vector<Message>& kept) {
        if (!mq_send(m.queue, m.message, m.jam) && m.retry) kept.push_back(m);
    }
    void drain() {
        post_due_events();
        // Messages for full queues are set aside until the loop ends; putting them straight back
        // would keep external_ from ever emptying. Their order is preserved.
        std::vector<Message> kept;
        while (!external_.empty()) {
            const Message m = external_.front();
            external_.pop_front();
            deliver(m, kept);
        }
        external_.insert(external_.end(), kept.begin(), kept.end());
    }
    // The idle loop: one outside message at a time, moving time on to the
    // next event when none is waiting, until a thread of higher priority runs.
    void pause_self() {
        const u32 idle = current_;
        for (int pass = 0; pass < 100000; ++pass) {
            // The exit native only sets the flag, so the run ends when the idle thread next has
            // the turn.
            if (exited_) return (void)uc_emu_stop(uc_);
            post_due_events();
            if (external_.empty()) {
                const auto next = next_event_time();
                if (!next) return fail("every thread waits and no event is due");
                // Time never moves back, even if the event is already overdue. The next pass then
                // posts whatever has become due.
                now_us_ = std::max(now_us_, *next);
                continue;
            }
            const Message m = external_.front();
            external_.pop_front();
            std::vector<Message> kept;
            deliver(m, kept);
            // An undelivered message goes to the back so that the others get their chance. Time
            // stands still while any is left, so the pass limit ends a run where none can be
            // delivered.
            external_.insert(external_.end(), kept.begin(), kept.end());
            preempt_check();
            // The idle thread was saved with pc still at tg_idle, so it enters this loop again
            // when it gets the turn back.
            if (current_ != idle) return;
        }
        fail("the idle loop made no progress");
    }

    // Copies at once, then posts the reply as an outside event. Direction 0 is towards RAM. From
    // 0x10000000 on is ROM, which can only be read and gives zeros past its end; SRAM starts at
    // 0x08000000. Any other access fails the run without a reply.
    void dma(u32 reply, u32 ram, u32 phys, u32 size, u32 direction) {
        for (u32 i = 0; i < size; ++i) {
            if (phys >= 0x10000000u && direction == 0) {
                const std::size_t at = phys - 0x10000000u + i;
                w8(ram + i, at < rom_.size() ? rom_[at] : 0);
            } else if (phys >= 0x08000000u && phys < 0x10000000u && phys - 0x08000000u + i < state_.sram.size()) {
                u8& byte = state_.sram[phys - 0x08000000u + i];
                if (direction == 0) w8(ram + i, byte);
                else byte = r8(ram + i);
            } else {
                return fail("DMA outside the ROM and SRAM at 0x" + hex(phys));
            }
        }
        post(reply, 0, true);
    }

    // The controller pak: a directory of 16 records and one data file per note.
    u32 pak_check(u32 channel) {
        // Gives the result code for the port: 4 without a controller, 1 without a pak, 11 with
        // another accessory, 0 with a pak. The file natives use directory_ without checking it, so
        // this must have succeeded first unless a header was loaded.
        const Device& d = conditions_.devices.at(channel);
        if (d.kind != 1) return 4;
        if (d.pak_kind == 0) return 1;
        if (d.pak_kind != 2) return 11;
        if (!directory_) directory_.emplace();
        return 0;
    }
    PakRecord record_from(u32 company, u32 code, u32 name, u32 ext) {
        PakRecord r;
        r.company = u16(company);
        r.game_code = code;
        for (u32 i = 0; i < 16; ++i) r.name[i] = r8(name + i);
        for (u32 i = 0; i < 4; ++i) r.ext[i] = r8(ext + i);
        return r;
    }
    int find_note(const PakRecord& key) {
        for (int n = 0; n < 16; ++n) {
            const PakRecord& r = (*directory_)[n];
            // The size is left out of the comparison, as record_from() does not set it.
            if (r.game_code == key.game_code && r.company == key.company && r.ext == key.ext && r.name == key.name)
                return n;
        }
        return -1;
    }

    void install_natives();
    // unicorn calls back through a plain C function, so the object travels in the user pointer.
    static void on_code(uc_engine*, u64 address, u32, void* user) {
        static_cast<Console*>(user)->dispatch(u32(address));
    }
    void dispatch(u32 address);

    const std::vector<u8>& rom_;
    const std::map<std::string, u32>& symbols_;
    BootConditions conditions_;
    ConsoleState state_;
    uc_engine* uc_ = nullptr;
    std::map<u32, std::function<void()>> natives_;
    u32 idle_address_ = 0;

    // Keyed by the guest address of the thread's record, which is also how the lists name threads.
    std::map<u32, Thread> threads_;
    u32 current_ = 0;       // 0: the boot context
    u32 first_thread_ = 0;  // started by boot
    // Highest priority first; a thread is taken out when it gets the turn.
    std::vector<u32> run_queue_;
    std::map<u32, std::vector<u32>> waiting_;
    std::deque<Message> external_;
    std::map<u32, u32> event_queues_, event_messages_;
    std::map<u32, Timer> timers_;
    u64 now_us_ = 1000;
    // A queue of 0 means that no retraces are delivered or counted.
    u32 vi_queue_ = 0, vi_message_ = 0, vi_retrace_ = 1, vi_countdown_ = 1;
    u64 vi_counter_ = 0;
    std::optional<std::array<PakRecord, 16>> directory_;
    bool exited_ = false;
    std::string error_, output_;
    std::vector<GraphicsTask> graphics_tasks_;
    std::vector<u32> swaps_;
};

void Console::install_natives() {
    auto native = [this](const char* name, std::function<void()> body) {
        const auto it = symbols_.find(name);
        // A missing symbol stops the run here, before the game starts, and not at the first call.
        if (it == symbols_.end()) throw std::runtime_error(std::string("no symbol ") + name);
        natives_[it->second] = std::move(body);
    };
    // Threads.
    native("osCreateThread", [this] {
        Thread t;
        t.id = s32(arg(1));
        t.priority = s32(arg(5));
        t.regs[pc_index] = arg(2);
        t.regs[4] = arg(3);
        // Leaves the 16 bytes at the top of the stack that the calling form reserves for a0-a3.
        // With exit_address in ra, returning from the entry function ends the thread.
        t.regs[29] = arg(4) - 16;
        t.regs[31] = exit_address;
        threads_[arg(0)] = t;
        return_void();
    });
    native("osStartThread", [this] {
        const u32 t = arg(0);
        return_void();
        if (current_ == 0) {
            first_thread_ = t;  // released directly, beside the rest of boot
            return;
        }
        insert(run_queue_, t);
        preempt_check();
    });
    native("osSetThreadPri", [this] {
        const u32 t = arg(0) ? arg(0) : current_;
        const s32 priority = s32(arg(1));
        return_void();
        // Returning early keeps the thread's place among its equals in the run queue.
        if (threads_.at(t).priority == priority) return;
        threads_.at(t).priority = priority;
        if (auto it = std::find(run_queue_.begin(), run_queue_.end(), t); it != run_queue_.end()) {
            // The list is sorted by priority, so the thread has to be taken out and inserted anew.
            run_queue_.erase(it);
            insert(run_queue_, t);
        }
        preempt_check();
    });
    native("osGetThreadPri", [this] { ret(u32(threads_.at(arg(0) ? arg(0) : current_).priority)); });
    native("osGetThreadId", [this] { ret(u32(threads_.at(arg(0) ? arg(0) : current_).id)); });
    // Message queues and events.
    native("osCreateMesgQueue", [this] {
        const u32 q = arg(0);
        w32(q, 0);
        w32(q + 4, 0);
        w32(q + 8, 0);
        w32(q + 12, 0);
        w32(q + 16, arg(2));
        w32(q + 20, arg(1));
        return_void();
    });
    for (const bool jam : {false, true}) {
        native(jam ? "osJamMesg" : "osSendMesg", [this, jam] {
            // Outside messages go in first, so they keep their place ahead of the one being sent.
            drain();
            const u32 q = arg(0);
            const bool ok = mq_send(q, arg(1), jam);
            // Flag 1 waits until there is room; any other value returns -1 at once.
            if (!ok && arg(2) == 1) return block(q + 4);
            ret(ok ? 0 : 0xFFFFFFFFu);
            preempt_check();
        });
    }
    native("osRecvMesg", [this] {
        // An event already posted can satisfy this call without the thread having to wait.
        drain();
        const u32 q = arg(0);
        const bool ok = mq_receive(q, arg(1));
        if (!ok && arg(2) == 1) return block(q);
        ret(ok ? 0 : 0xFFFFFFFFu);
        preempt_check();
    });
    native("osSetEventMesg", [this] {
        const u32 event = arg(0);
        // Other events are ignored. The handlers here raise 4, 5 and 9.
        if (event == 4 || event == 5 || event == 6 || event == 9) {
            event_queues_[event] = arg(1);
            event_messages_[event] = arg(2);
        }
        return_void();
    });
    // Video.
    native("osViSetMode", [this] { return_void(); });
    native("osViSwapBuffer", [this] {
        swaps_.push_back(arg(0));
        return_void();
    });
    native("osViBlack", [this] { return_void(); });
    native("osViSetEvent", [this] {
        vi_queue_ = arg(0);
        vi_message_ = arg(1);
        // At least 1, because the countdown is decremented before it is compared with 0 and would
        // wrap.
        vi_retrace_ = vi_countdown_ = std::max(1u, arg(2));
        // The first retrace after now: at 1000 us this is number 1, due at 16666 us.
        vi_counter_ = now_us_ * 60 / 1000000 + 1;
        return_void();
    });
    // Controllers.
    native("osContInit", [this] {
        const u32 pattern = arg(1), status = arg(2);
        u8 bits = 0;
        for (u32 ch = 0; ch < 4; ++ch) {
            const Device& d = conditions_.devices[ch];
            const u32 s = status + 4 * ch;
            if (d.kind == 0) {
                // For an empty port only this byte is written, and its bit in the pattern stays
                // clear.
                w8(s + 3, 8);
                continue;
            }
            w16(s, d.kind == 1 ? 5 : 0);
            w8(s + 2, d.pak_kind != 0 ? 1 : 0);
            w8(s + 3, 0);
            bits |= u8(1u << ch);
        }
        w8(pattern, bits);
        ret(0);
    });
    native("osContStartReadData", [this] {
        post_event(5);
        ret(0);
    });
    native("osContGetReadData", [this] {
        const u32 pads = arg(0);
        // Without a reading the game's buffer is left as it was. Only the first controller's entry
        // is ever written.
        if (conditions_.pad0) {
            w16(pads, conditions_.pad0->buttons);
            w8(pads + 2, u8(conditions_.pad0->stick_x));
            w8(pads + 3, u8(conditions_.pad0->stick_y));
            w8(pads + 4, 0);
        }
        return_void();
    });
    // The controller pak.
    native("osPfsInitPak", [this] {
        const u32 pfs = arg(1), channel = arg(2);
        const u32 code = pak_check(channel);
        // On failure the game's record is left untouched.
        if (code == 0) {
            for (u32 i = 0; i < 0x68; ++i) w8(pfs + i, 0);
            w32(pfs, 1);
            w32(pfs + 4, arg(0));
            w32(pfs + 8, channel);
            w32(pfs + 0x50, 16);
            w32(pfs + 0x54, 8);
            w32(pfs + 0x58, 16);
            w32(pfs + 0x5C, 24);
            w32(pfs + 0x60, 5);
            w8(pfs + 0x64, 1);
        }
        ret(code);
    });
    native("osPfsIsPlug", [this] {
        u8 bits = 0;
        for (u32 ch = 0; ch < 4; ++ch)
            if (pak_check(ch) == 0) bits |= u8(1u << ch);
        w8(arg(1), bits);
        ret(0);
    });
    native("osPfsNumFiles", [this] {
        w32(arg(1), 16);
        w32(arg(2), u32(std::count_if(directory_->begin(), directory_->end(), [](auto& r) { return r.in_use(); })));
        ret(0);
    });
    native("osPfsFreeBlocks", [this] {
        u32 used = 0;
        for (const PakRecord& r : *directory_)
            if (r.in_use()) used += r.size / 256 * 256;
        w32(arg(1), 0x7B00 - used);
        ret(0);
    });
    native("osPfsFindFile", [this] {
        // A key of all zeros would otherwise match a blank record.
        if (arg(1) == 0 || arg(2) == 0) return ret(5);
        const int n = find_note(record_from(arg(1), arg(2), arg(3), arg(4)));
        if (n < 0) return ret(5);
        w32(arg(5), u32(n));
        ret(0);
    });
    native("osPfsDeleteFile", [this] {
        const int n = find_note(record_from(arg(1), arg(2), arg(3), arg(4)));
        if (n < 0) return ret(5);
        (*directory_)[n] = PakRecord{};
        // Empty data is how the read, write and state calls recognise a note that does not exist.
        state_.pak_notes[n].clear();
        ret(0);
    });
    native("osPfsAllocateFile", [this] {
        if (arg(1) == 0 || arg(2) == 0) return ret(5);
        for (u32 n = 0; n < 16; ++n) {
            if ((*directory_)[n].in_use()) continue;
            PakRecord r = record_from(arg(1), arg(2), arg(3), arg(4));
            r.size = arg(5);
            (*directory_)[n] = r;
            // Rounded up to full blocks, so 300 bytes get 512 bytes of zeros, while the record
            // keeps the size asked for.
            state_.pak_notes[n].assign((r.size + 255) / 256 * 256, 0);
            w32(arg(6), n);
            return ret(0);
        }
        ret(5);
    });
    native("osPfsReadWriteFile", [this] {
        const u32 note = arg(1), flag = arg(2), offset = arg(3), size = arg(4), buffer = arg(5);
        // The range test comes first because it guards the index; a negative number arrives as a
        // large unsigned one and is refused too.
        if (note >= 16 || state_.pak_notes[note].empty()) return ret(5);
        auto& data = state_.pak_notes[note];
        if (offset % 32 != 0 || size % 32 != 0 || offset + size > data.size()) return ret(5);
        for (u32 i = 0; i < size; ++i) {
            if (flag == 1) data[offset + i] = r8(buffer + i);
            else if (flag == 0) w8(buffer + i, data[offset + i]);
        }
        ret(0);
    });
    native("osPfsFileState", [this] {
        const u32 note = arg(1), out = arg(2);
        if (note >= 16 || state_.pak_notes[note].empty()) return ret(5);
        const PakRecord& r = (*directory_)[note];
        // The same field order as in the header file, but with big-endian numbers for the guest.
        w32(out, r.size);
        w32(out + 4, r.game_code);
        w16(out + 8, r.company);
        for (u32 i = 0; i < 4; ++i) w8(out + 10 + i, r.ext[i]);
        for (u32 i = 0; i < 16; ++i) w8(out + 14 + i, r.name[i]);
        ret(0);
    });
    // Cartridge.
    native("osCartRomInit", [this] {
        w8(0x80800004u, 0);
        w8(0x80800009u, 0);
        w32(0x8080000Cu, 0xB0000000u);
        ret(0x80800000u);
    });
    native("osEPiStartDma", [this] {
        const u32 handle = arg(0), request = arg(1);
        ret(0);
        // The handle's base is combined with the request's address: 0xB0000000 and 0x1000 give
        // 0x10001000, which is ROM offset 0x1000.
        dma(r32(request + 4), r32(request + 8), (r32(request + 12) | r32(handle + 12)) & 0x1FFFFFFFu, r32(request + 16),
            arg(2));
    });
    native("osPiStartDma", [this] {
        const u32 device = arg(3), ram = arg(4), size = arg(5), reply = arg(6), direction = arg(2);
        ret(0);
        // This call has no handle, so the address is forced into the ROM range.
        dma(reply, ram, (device & 0x0FFFFFFFu) | 0x10000000u, size, direction);
    });
    // Signal processor: a graphics task gives the SP then the DP event; the
    // audio microcode stand-in sums its input words.
    native("osSpTaskStartGo", [this] {
        const u32 task = arg(0);
        return_void();
        if (r32(task) == 1) {
            GraphicsTask g{r32(task + 0x10), r32(task + 0x18), r32(task + 0x30), {}};
            // The list is copied now, since the game may reuse the buffer. The limit of 1024
            // commands bounds a list without an end command.
            for (u32 at = g.data_ptr; g.commands.size() < 1024; at += 8) {
                g.commands.push_back({r32(at), r32(at + 4)});
                if (r32(at) >> 24 == 0xDF) break;
            }
            graphics_tasks_.push_back(std::move(g));
            post_event(4);
            post_event(9);
            return;
        }
        const u32 ucode = r32(task + 0x10);
        if (r32(ucode) != TG_UCODE_MAGIC) return fail("audio task without the test microcode record");
        // The record at ucode holds the input address at +4, the word count at +8 and the output
        // address at +12. The sum wraps at 32 bits, and a value in the conditions replaces it.
        u32 sum = 0;
        for (u32 i = 0; i < r32(ucode + 8); ++i) sum += r32(r32(ucode + 4) + 4 * i);
        w32(r32(ucode + 12), conditions_.audio_output.value_or(sum));
        post_event(4);
    });
    // Count and timers.
    native("osGetCount", [this] { ret(u32(count())); });
    native("osGetTime", [this] {
        // A 64-bit result has its high word in v0 and its low word in v1.
        set_reg(3, u32(count()));
        ret(u32(count() >> 32));
    });
    native("osSetTimer", [this] {
        const u64 countdown = u64(arg(2)) << 32 | arg(3), interval = u64(arg(4)) << 32 | arg(5);
        // Without a countdown the first expiry comes after one interval. Setting a timer that is
        // already running replaces it.
        timers_[arg(0)] = {count() + (countdown != 0 ? countdown : interval), interval, arg(6), arg(7)};
        ret(0);
    });
    native("osStopTimer", [this] {
        timers_.erase(arg(0));
        ret(0);
    });
    // Audio.
    native("osAiSetFrequency", [this] { ret(arg(0)); });
    native("osAiSetNextBuffer", [this] { ret(0); });
    // The port's natives.
    native("mavlen_print_n", [this] {
        for (u32 i = 0; i < arg(1); ++i) output_ += char(r8(arg(0) + i));
        return_void();
    });
    // Nobody looks at the screen here.
    native("mavlen_checkpoint", [this] { return_void(); });
    native("mavlen_exit", [this] {
        // The calling thread goes on after this; pause_self() does the stopping.
        exited_ = true;
        return_void();
    });
}

void Console::dispatch(u32 address) {
    if (!error_.empty()) return;
    if (address == exit_address) {
        if (current_ == 0) {
            // Boot is done; the thread it started holds the turn.
            if (first_thread_ == 0) return fail("boot started no thread");
            return switch_to(first_thread_, false);
        }
        // The entry is gone after this, so the hand-over must not try to save its registers.
        threads_.erase(current_);
        return hand_over(false);
    }
    if (address == idle_address_) return pause_self();
    const auto it = natives_.find(address);
    if (it == natives_.end()) return;
    // Added before the handler runs, so it sees the new time. A call repeated after waiting costs
    // it again.
    now_us_ += native_cost_us;
    it->second();
}

ConsoleRun Console::run() {
    ConsoleRun result;
    if (uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc_) != UC_ERR_OK ||
        uc_mem_map(uc_, 0, ram_size, UC_PROT_ALL) != UC_ERR_OK ||
        uc_mem_map(uc_, physical(fixed_natives), 0x1000, UC_PROT_ALL) != UC_ERR_OK) {
        result.error = "cannot set up unicorn";
        return result;
    }
    install_natives();
    idle_address_ = symbols_.at("tg_idle");
    uc_hook hook;
    auto range = [&](u32 begin, u32 end) {
        // Each range covers a single address, so unicorn calls back there and not on every
        // instruction.
        uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Console::on_code), this, begin, end);
    };
    for (const auto& [address, body] : natives_) range(address, address);
    range(exit_address, exit_address);
    range(idle_address_, idle_address_);

    // Boot: 1 MiB of ROM from the boot region to the entry address, low RAM.
    std::vector<u8> boot(TG_BOOT_COPY_SIZE, 0);
    // The ROM must reach beyond TG_ROM_CODE_OFFSET, or the unsigned subtraction wraps. A shorter
    // ROM leaves the rest of the copy zero.
    std::copy_n(rom_.begin() + TG_ROM_CODE_OFFSET, std::min<std::size_t>(boot.size(), rom_.size() - TG_ROM_CODE_OFFSET),
                boot.begin());
    uc_mem_write(uc_, physical(TG_ENTRY_ADDRESS), boot.data(), boot.size());
    w32(TG_LOW_TV_TYPE, 1);
    w32(TG_LOW_ROM_BASE, 0xB0000000u);
    w32(TG_LOW_MEMORY_SIZE, 0x800000u);
    // Boot's return lands in dispatch() with current_ 0, which starts the first thread.
    set_reg(31, exit_address);

    // There is no time limit, only one of 50 million instructions. Reaching it is not an error to
    // unicorn, so the test of exited_ below reports it.
    const uc_err err = uc_emu_start(uc_, TG_ENTRY_ADDRESS, 0, 0, 50'000'000);
    if (err != UC_ERR_OK && error_.empty()) error_ = std::string("unicorn: ") + uc_strerror(err) + " at 0x" + hex(reg(pc_index));
    if (!exited_ && error_.empty()) error_ = "stopped before the exit native, at 0x" + hex(reg(pc_index));

    result.exited = exited_;
    result.error = error_;
    result.output = output_;
    result.graphics_tasks = graphics_tasks_;
    result.swaps = swaps_;
    // The count comes from the game's memory, so it is capped at the log's capacity.
    const u32 entries = std::min<u32>(r32(symbols_.at("tg_log_entries")), TG_LOG_CAPACITY);
    for (u32 i = 0; i < entries; ++i)
        result.log.push_back({r32(symbols_.at("tg_log") + 8 * i), r32(symbols_.at("tg_log") + 8 * i + 4)});
    result.state = state_;
    // Without a directory the header passed in is returned as it was.
    if (directory_) {
        result.state.pak_header.assign(16 * 32, 0);
        for (std::size_t n = 0; n < 16; ++n) {
            const PakRecord& r = (*directory_)[n];
            u8* p = result.state.pak_header.data() + 32 * n;
            for (int i = 0; i < 4; ++i) p[i] = u8(r.size >> (8 * i));
            for (int i = 0; i < 4; ++i) p[4 + i] = u8(r.game_code >> (8 * i));
            p[8] = u8(r.company);
            p[9] = u8(r.company >> 8);
            std::memcpy(p + 10, r.ext.data(), 4);
            std::memcpy(p + 14, r.name.data(), 16);
        }
    }
    return result;
}

} // namespace

ConsoleRun run_on_fake_console(const std::vector<std::uint8_t>& rom, const std::map<std::string, std::uint32_t>& symbols,
                               const BootConditions& conditions, ConsoleState state) {
    // The engine belongs to this object and is closed on return, so runs share only what the
    // caller passes on in the state.
    Console console(rom, symbols, conditions, std::move(state));
    return console.run();
}

} // namespace testgame
