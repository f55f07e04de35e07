/*
 * Puts the input library's global state back before and after each fixture test, so one test's
 * changes don't carry over.
 */
#pragma once
// Every test starts from the library's start state.
#include "mavleninput/input.h"

#include <gtest/gtest.h>

namespace input_test {

inline void reset_input_library() {
    mavleninput::set_frontend(nullptr);
    mavleninput::reset_events_for_test();
    mavleninput::reset_players_for_test();
    mavleninput::reset_state_for_test();
    mavleninput::reset_profiles_for_test();
}

class InputTest : public ::testing::Test {
protected:
    // A derived fixture that overrides this must call it, or the reset is skipped.
    void SetUp() override { reset_input_library(); }
    void TearDown() override { reset_input_library(); }
};

} // namespace input_test
