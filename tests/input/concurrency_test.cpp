// Game threads read bindings while the main and present threads add profiles
// and change bindings: readers never see a torn binding or a half-made profile.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace mavleninput;
using Concurrency = input_test::InputTest;

TEST_F(Concurrency, ProfileTableGrowsUnderReaders) {
    create_sp_profiles();
    constexpr int per_writer = 600;  // enough to need many chunks
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    // Halfway, the writers wait until every reader has read a profile, so the
    // reads overlap the growth however the threads are scheduled.
    constexpr int reader_count = 3;
    std::atomic<int> readers_reading{0};

    auto writer = [&](int which) {
        for (int i = 0; i < per_writer; ++i) {
            if (i == per_writer / 2) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (readers_reading.load() < reader_count && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            }
            const std::string key = "w" + std::to_string(which) + "_" + std::to_string(i);
            const int index = add_input_profile(key, key, Controller, i % 3 == 0);
            // Every binding of profile n holds {3, n} or {1, -n}: both halves
            // name the same profile.
            for (int input = 0; input < game_input_count; ++input) {
                set_input_binding(index, input, 0, {3, index});
                set_input_binding(index, input, 1, {1, -index});
            }
            set_player_profile(which, index, Controller);
        }
    };
    auto reader = [&] {
        long local = 0;
        while (!done.load(std::memory_order_acquire)) {
            const int count = get_profile_count();
            for (int p = 2; p < count; p += 7) {
                const InputField a = get_input_binding(p, A, 0);
                const InputField b = get_input_binding(p, A, 1);
                EXPECT_TRUE(a == InputField{} || a == (InputField{3, p})) << p;
                EXPECT_TRUE(b == InputField{} || b == (InputField{1, -p})) << p;
                EXPECT_FALSE(get_profile_key(p).empty());
                if (local++ == 0) readers_reading.fetch_add(1);
            }
            const int pp = get_player_profile(1, Controller);
            EXPECT_TRUE(pp == 0 || (pp >= 2 && pp < get_profile_count()));
            std::uint16_t buttons = 0;
            get_n64_buttons(0, pp, buttons);  // no controllers open: nothing pressed
            EXPECT_EQ(buttons, 0);
        }
        reads += local;
    };

    std::vector<std::thread> readers;
    for (int i = 0; i < reader_count; ++i) readers.emplace_back(reader);
    std::thread main_thread(writer, 1);
    std::thread present_thread(writer, 2);
    main_thread.join();
    present_thread.join();
    done = true;
    for (auto& t : readers) t.join();

    EXPECT_EQ(get_profile_count(), 2 + 2 * per_writer);
    EXPECT_EQ(int(get_custom_profiles(Controller).size()), 2 * (per_writer / 3));
    for (int p = 2; p < get_profile_count(); ++p) {
        ASSERT_EQ(get_input_binding(p, TAB_RIGHT_MENU, 0), (InputField{3, p}));
        ASSERT_EQ(find_input_profile(get_profile_key(p)), p);
    }
    EXPECT_EQ(readers_reading.load(), reader_count);
    EXPECT_GT(reads.load(), 0);
}

} // namespace

namespace {

// Game threads read ports while the present thread starts and commits
// assignments and the main thread's event step claims slots.
TEST_F(Concurrency, PlayerTablesChangeUnderGameReads) {
    create_sp_profiles();
    apply_default_bindings(get_sp_keyboard_profile(), Keyboard);
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};

    std::thread game([&] {
        while (!done.load()) {
            for (int port = 0; port < 4; ++port) {
                std::uint16_t buttons = 0xFFFF;
                float x = 9, y = 9;
                EXPECT_TRUE(get_n64_input(port, &buttons, &x, &y));
                EXPECT_EQ(buttons, 0);  // nothing is held
                const osmantle::input::DeviceInfo info = get_connected_device_info(port);
                EXPECT_TRUE(info.device_kind == 0 || info.device_kind == 1);
                EXPECT_LE(get_player_count(), 2u);
                static_cast<void>(get_player_slot(port, false));
            }
        }
    });
    std::thread present([&] {
        for (int i = 0; i < 300; ++i) {
            start_player_assignment();
            while (!has_enough_assigned_players() && !done.load()) std::this_thread::yield();
            commit_player_assignment();
            ++rounds;
        }
    });
    std::thread main_thread([&] {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_Q;
        while (rounds.load() < 300) {
            handle_assignment_event(key);
            static_cast<void>(get_player_device(0, true));
            static_cast<void>(get_player_assignment_time(0));
        }
    });
    present.join();
    main_thread.join();
    done = true;
    game.join();
    EXPECT_EQ(get_player_count(), 1u);
    EXPECT_EQ(get_player_device(0, false), Keyboard);
    EXPECT_EQ(get_player_profile(0, Keyboard), find_mp_keyboard_profile(0));
}

} // namespace
