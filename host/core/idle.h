// Work that should happen when the station waits for the user: the toolkit runs these hooks
// before it blocks for a key. Layers register what they want done there without the screen
// knowing about them.
#pragma once

namespace zelko::core {

using IdleHook = void (*)();
// Registers a hook once; registering the same hook again does nothing.
void add_idle_hook(IdleHook hook);
void run_idle_hooks();

}  // namespace zelko::core
