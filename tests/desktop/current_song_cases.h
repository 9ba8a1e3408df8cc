#pragma once

// Songs of several tempos and tempo modes for the tests that make a song current and
// play it, and the comparison of what the engine played with the song's offline render.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/offline_render/offline_render.h"
#include "model/song.h"
#include "project_templates/project_templates.h"

namespace velmora::tests {

// A factory demo, so that it sounds from the first beat, at another fixed tempo.
inline Song demoAt(const std::string& templateId, double bpm)
{
    Song song = createProjectFromTemplate(templateId, true, "");
    song.settings.baseTempo = bpm;
    song.tempos.front().bpm = bpm;
    return song;
}

// A tempo map that starts from the base tempo and ramps up from the second bar.
inline Song rampingTempoMap()
{
    Song song = createProjectFromTemplate("techno", true, "");
    song.tempoMode = 1;
    song.settings.baseTempo = 96.0;
    TempoPoint ramp;
    ramp.tick = song.tickAtBar(1);
    ramp.bpm = 96.0;
    ramp.curve = static_cast<std::int32_t>(TempoCurve::Linear);
    TempoPoint fast;
    fast.tick = song.tickAtBar(2);
    fast.bpm = 150.0;
    song.tempos = {ramp, fast};
    return song;
}

struct TempoSongCase {
    const char* name;
    std::function<Song()> make;
    std::uint32_t tempoMode;
};

inline const std::vector<TempoSongCase>& tempoSongCases()
{
    static const std::vector<TempoSongCase> cases{
        {"the House demo at 124 BPM, fixed tempo", [] { return createProjectFromTemplate("house", true, ""); }, 0},
        {"a slow fixed tempo of 73.5 BPM", [] { return demoAt("boom-bap", 73.5); }, 0},
        {"a tempo map from 96 ramping to 150 BPM", rampingTempoMap, 1},
    };
    return cases;
}

// The engine's next `frameCount` frames, pulled in blocks of 512 as a device pulls them.
inline void pullFromEngine(ArrangementEngine& engine, std::vector<float>& left, std::vector<float>& right,
                           std::size_t frameCount)
{
    left.assign(frameCount, 0.0f);
    right.assign(frameCount, 0.0f);
    for (std::size_t at = 0; at < frameCount; at += 512) {
        const int frames = static_cast<int>(std::min<std::size_t>(512, frameCount - at));
        engine.processDeterministic(left.data() + at, right.data() + at, frames);
    }
}

// The next `frameCount` frames a started device's callback plays, pulled in the device's
// own blocks of `blockSize` frames, as its audio thread pulls them.
inline void pullFromDevice(juce::AudioIODeviceCallback& callback, int blockSize, std::vector<float>& left,
                           std::vector<float>& right, std::size_t frameCount)
{
    const auto block = static_cast<std::size_t>(blockSize);
    left.assign(frameCount, 0.0f);
    right.assign(frameCount, 0.0f);
    std::vector<float> blockLeft(block), blockRight(block);
    std::uint64_t hostTime = 100'000'000'000ull;
    juce::AudioIODeviceCallbackContext context;
    context.hostTimeNs = &hostTime;
    for (std::size_t at = 0; at < frameCount; at += block) {
        float* outputs[] = {blockLeft.data(), blockRight.data()};
        callback.audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, blockSize, context);
        const std::size_t frames = std::min(block, frameCount - at);
        std::copy_n(blockLeft.begin(), frames, left.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(blockRight.begin(), frames, right.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// The heard stereo output equals the offline render of `song` from its start, sample
// for sample, and the render is not silence. `latency` is the delay the engine reports
// for its output (a look-ahead limiter's): the heard frames before it are silent, and the
// render follows exactly that many frames later.
inline void expectHeardEqualsRender(const Song& song, double rate, const std::vector<float>& left,
                                    const std::vector<float>& right, const std::string& what, std::size_t latency = 0)
{
    ASSERT_LT(latency, left.size()) << what;
    const std::size_t compared = left.size() - latency;
    const RenderedStereoAudio rendered = renderSongRangeToMemory(song, rate, 0, compared, 0, false);
    ASSERT_EQ(rendered.left.size(), compared) << what;
    EXPECT_TRUE(std::any_of(rendered.left.begin(), rendered.left.end(), [](float s) { return std::abs(s) > 0.01f; }))
        << what << ": the song should sound in its first seconds";
    for (std::size_t i = 0; i < latency; ++i)
        ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << what << ": sound before the reported latency, at " << i;
    std::size_t differing = 0, first = compared;
    for (std::size_t i = 0; i < compared; ++i)
        if (rendered.left[i] != left[i + latency] || rendered.right[i] != right[i + latency]) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << what << ": " << differing << " frames differ from the render, the first at " << first;
}

} // namespace velmora::tests
