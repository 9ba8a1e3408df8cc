/*
 * Maps the song's clips to coloured rectangles and a click back to a tick, both by the ratio of
 * the component's width to the song's length. Painting rebuilds the blocks from the current song,
 * so no cache needs invalidating after an edit. The click passes its tick to the host, which does
 * the seeking.
 */
#include "desktop/timeline/rulers/arrangement_overview.h"

#include <algorithm>

#include "desktop/timeline/view/timeline_rows.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"

namespace velmora::desktop {

std::vector<OverviewBlock> overviewBlocks(const Song& song, float width, float height)
{
    // Taking an empty song as one tick long, and no tracks as one band, keeps both divisions
    // finite. A width of 400 over 16000 ticks gives 0.025 pixels per tick: a clip at 4000 starts
    // at x = 100, and one of 20 ticks is widened from 0.5 to 1 pixel.
    const auto length = static_cast<float>(std::max<std::int64_t>(song.lengthTicks(), 1));
    const auto tracks = static_cast<int>(song.tracks.size());
    const float band = height / static_cast<float>(std::max(tracks, 1));
    // Bands of 2 pixels or more give up one pixel as a gap between tracks.
    const float blockHeight = std::max(band - 1.0f, 1.0f);
    const float scale = width / length;
    std::vector<OverviewBlock> blocks;
    for (int i = 0; i < tracks; ++i) {
        const Track& track = song.tracks[static_cast<std::size_t>(i)];
        const juce::Colour colour = trackColour(i % 8);
        const float y = static_cast<float>(i) * band;
        for (const MidiClip& clip : track.midiClips)
            blocks.push_back({{static_cast<float>(clip.startTick) * scale, y,
                               std::max(static_cast<float>(clip.lengthTicks) * scale, 1.0f), blockHeight},
                              colour});
        for (const AudioClip& clip : track.audioClips)
            blocks.push_back(
                {{static_cast<float>(clip.startTick) * scale, y,
                  std::max(static_cast<float>(audioClipEndTick(song, clip) - clip.startTick) * scale, 1.0f),
                  blockHeight},
                 colour});
    }
    return blocks;
}

ArrangementOverview::ArrangementOverview(WorkspaceShell& workspaceShell, RulerHost& rulerHost)
    : shell(workspaceShell), host(rulerHost)
{}

void ArrangementOverview::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF191919));
    for (const OverviewBlock& block :
         overviewBlocks(shell.currentSong(), static_cast<float>(getWidth()), static_cast<float>(getHeight()))) {
        g.setColour(block.colour);
        g.fillRect(block.area);
    }
    g.setColour(juce::Colour(0xFFE5E3DF).withAlpha(0.6f));
    g.drawRect(getLocalBounds(), 1);
}

void ArrangementOverview::mouseDown(const juce::MouseEvent& event)
{
    if (!shell.canEdit() || getWidth() <= 0)
        return;
    // The width was checked above because it divides here. The tick stays fractional and isn't
    // snapped to the grid.
    const double target =
        (event.position.x / static_cast<double>(getWidth())) * static_cast<double>(shell.currentSong().lengthTicks());
    host.seekFromOverview(target);
}

} // namespace velmora::desktop
