// Game threads read bindings while the main and present threads add profiles
// and change bindings: readers never see a torn binding or a half-made profile.
#include "fixture.h"

#include <atomic>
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

    auto writer = [&](int which) {
        for (int i = 0; i < per_writer; ++i) {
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
                ++local;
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
    for (int i = 0; i < 3; ++i) readers.emplace_back(reader);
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
    EXPECT_GT(reads.load(), 0);
}

} // namespace
