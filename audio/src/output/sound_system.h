// The system's sound output: PulseAudio on Linux, WASAPI shared mode on
// Windows. BASS_Init(-1) connects to it once; every BASS_ChannelPlay opens
// an output of its own through it. Which one is built is chosen by the
// platform's source list (audio/CMakeLists.txt), not in the engine.
#pragma once

#include <memory>

namespace lumenaudio {

class AudioOutput;

class SoundSystem {
public:
    virtual ~SoundSystem() = default;

    // A playback of interleaved stereo float at rate on the system's default
    // device, re-attaching itself when that device goes away or changes;
    // nullptr when none can be opened now. Any thread.
    virtual std::unique_ptr<AudioOutput> openOutput(int rate, float volume) = 0;
};

// Connects to the system's sound output; nullptr when there is none (no
// server, no device), which BASS_Init reports as BASS_ERROR_DRIVER.
std::shared_ptr<SoundSystem> connectSoundSystem();

} // namespace lumenaudio
