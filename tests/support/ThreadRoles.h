#pragma once

#include "engine/ThreadRole.h"

// Runs `code` as the device's callback would: a test that stands in for the audio thread takes
// its role while it calls the engine's audio-thread members (in a build with the thread checks).
template <typename Code>
void onAudioThread (Code&& code)
{
    const engine::ThreadRole::Scoped audio { engine::ThreadRole::Role::audio };
    code();
}
