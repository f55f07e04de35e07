#pragma once
// Shared between the library's own sources.
#include <mutex>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

namespace mavleninput::detail {

// The input mutex: held for every SDL query on a controller handle, and while
// a removed controller leaves the tables, so no handle is used once closed.
std::mutex& input_mutex();
// With the input mutex held: the player tables let go of a removed controller.
void forget_player_controller(SDL_GameController* controller);

} // namespace mavleninput::detail
