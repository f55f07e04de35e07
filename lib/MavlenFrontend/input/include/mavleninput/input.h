#pragma once
// The input library: everything at once.
#include "mavleninput/controls_file.h"
#include "mavleninput/events.h"
#include "mavleninput/frontend.h"
#include "mavleninput/game_input.h"
#include "mavleninput/motion.h"
#include "mavleninput/players.h"
#include "mavleninput/profiles.h"
#include "mavleninput/state.h"
