/*
 * Answers what a Rack row asks of the song, the meter level and its own size, without changing any
 * of them. findRackClip() leads to the pattern whose notes defaultStepPitch() may read, and
 * emptyRackPattern() stands in where a track has none. rackMeterFraction() turns a linear level
 * into a 0 to 1 bar, which rackMeterColour() splits into zones. rackRowLayout() returns cells
 * indexed by RackCell, so its width tables must keep that enum's order.
 */
#include "desktop/steps/rack_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "model/song.h"

namespace velmora::desktop {

const MidiClip* findRackClip(const Track& track, const std::string& clipId)
{
    if (!clipId.empty())
        for (const MidiClip& clip : track.midiClips)
            if (clip.id == clipId)
                return &clip;
    const MidiClip* earliest = nullptr;
    for (const MidiClip& clip : track.midiClips)
        if (earliest == nullptr || clip.startTick < earliest->startTick)
            earliest = &clip;
    return earliest;
}

MidiPattern emptyRackPattern(const Song& song)
{
    MidiPattern pattern;
    pattern.id.clear();
    pattern.name.clear();
    pattern.lengthTicks = song.tickAtBar(4);
    return pattern;
}

int defaultStepPitch(const Song& song, const Track& track, const MidiPattern* pattern,
                     const std::vector<int>& drumPitches)
{
    // A list of all 128 pitches singles out no sound, so it does not count as a kit; syncSteps()
    // uses the same size test. Of two equally near pitches the first listed wins: 35 before 37
    // gives 35.
    if (!drumPitches.empty() && drumPitches.size() < 128) {
        int best = drumPitches.front();
        for (int pitch : drumPitches)
            if (std::abs(pitch - 36) < std::abs(best - 36))
                best = pitch;
        return best;
    }
    if (pattern != nullptr && !pattern->notes.empty()) {
        std::map<int, int> uses;
        for (const Note& note : pattern->notes)
            if (note.pitch >= 0 && note.pitch <= 127)
                ++uses[note.pitch];
        int best = -1, count = 0;
        for (const auto& [pitch, n] : uses) // ascending, so a tie keeps the lowest
            if (n > count) {
                best = pitch;
                count = n;
            }
        if (best >= 0)
            return best;
    }
    const int root = std::clamp(song.settings.keyPitchClass, 0, 11);
    return std::clamp(root + (track.sampler ? 36 : 60), 0, 127);
}

const std::array<std::uint32_t, 8>& rackAccentColours()
{
    // The track accents of the mixer and timeline, so a track keeps its colour in every panel.
    static const std::array<std::uint32_t, 8> colours{0xffd8a164, 0xffd57f72, 0xffb6a16b, 0xffb390d5,
                                                      0xff6f91d5, 0xff72baa9, 0xffd382a0, 0xff83b5c4};
    return colours;
}

float rackMeterFraction(float level)
{
    // Zero and negative levels skip the logarithm, which has no finite value there. A level of 0.1
    // is -20 dB, so (-20 + 60) / 60 lights about 0.67 of the bar.
    const float db = level > 0.0f ? std::max(20.0f * std::log10(level), -60.0f) : -60.0f;
    return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

int rackMeterColour(float fraction)
{
    return fraction > 0.92f ? 14 : fraction > 0.8f ? 12 : 13;
}

std::array<juce::Rectangle<int>, rackCellCount> rackRowLayout(int width, int height, bool compact)
{
    std::array<juce::Rectangle<int>, rackCellCount> cells{};
    static constexpr int wide[] = {124, 156, 100, 62, 24, 24, 8, 50, 50, 54, 78};
    static constexpr int narrow[] = {112, 132, 84, 52, 24, 24, 8, 50, 50, 54};
    const int lineHeight = compact ? 30 : height;
    int x = 10;
    const int right = 10 + std::max(width - 16, 0);
    const int count = compact ? 10 : 11;
    for (int i = 0; i < count; ++i) {
        // A cell takes its table width or what is left before right, so a narrow row ends in empty
        // cells, not overlapping ones. Compact at width 400: right is 394, panCell starts at 350
        // and gets 44 of its 52, and the later cells of this line get 0.
        const int w = std::clamp(compact ? narrow[i] : wide[i], 0, std::max(right - x, 0));
        cells[static_cast<std::size_t>(i)] = {x, 0, w, lineHeight};
        x += w + std::clamp(right - (x + w), 0, 4);
    }
    if (!compact) {
        cells[stripCell] = {x, 0, std::max(right - x, 0), height};
        return cells;
    }
    const int second = std::max(height - 32, 0);
    const int soundWidth = std::clamp(right - 10, 0, 112);
    cells[stepSoundCell] = {10, 30, soundWidth, second};
    const int stripX = 10 + soundWidth + std::clamp(right - (10 + soundWidth), 0, 4);
    cells[stripCell] = {stripX, 30, std::max(right - stripX, 0), second};
    return cells;
}

} // namespace velmora::desktop
