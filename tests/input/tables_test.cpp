#include "mavleninput/input.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) { EXPECT_EQ(mavleninput::get_game_input_enum_name(23), "TAB_RIGHT_MENU"); }
