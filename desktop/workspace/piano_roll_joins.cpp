// What the piano roll, its key column and its velocity lane ask of the workspace:
// the document's identity, note auditions on the engine and the piano panel's layout.

#include <algorithm>

#include "desktop/panels/side_panels.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

std::uint64_t Workspace::documentSessionIdentity() const
{
    return documentSession.identity();
}

std::uint64_t Workspace::documentRevision() const
{
    return documentSession.revision();
}

void Workspace::prepareAudition()
{
    if (!browser->isPreviewing())
        browser->stopPreview(true, true);
    if (!engine.isLoaded()) {
        // The engine loads on the first sound, as it does on first play.
        engine.load(previewPattern(), !isolated, 44100.0);
        syncLoopToEngine();
    }
}

std::uint64_t Workspace::auditionNote(const std::string& trackId, int pitch, int velocity)
{
    return engine.auditionNote(trackId, pitch, velocity);
}

void Workspace::releaseAuditionNote(std::uint64_t identity)
{
    engine.releaseAuditionNote(identity);
}

bool Workspace::isRecordingNow() const
{
    return trackRecording != nullptr || liveEngine.isRecording();
}

double Workspace::enginePositionSeconds() const
{
    return engine.isLoaded() ? engine.positionSeconds() : 0.0;
}

void Workspace::repaintPianoKeys()
{
    if (pianoKeyColumn != nullptr)
        pianoKeyColumn->repaint();
}

void Workspace::repaintVelocityLane()
{
    if (pianoVelocityLane != nullptr)
        pianoVelocityLane->repaint();
}

void Workspace::layoutPianoPanel(juce::Rectangle<int> area)
{
    ++layoutChanges;
    constexpr int keyWidth = 56;
    const int laneHeight = std::clamp(area.getHeight() / 4, 40, 96);
    auto lane = area.removeFromBottom(laneHeight);
    if (pianoKeyColumn != nullptr)
        pianoKeyColumn->setBounds(area.removeFromLeft(keyWidth));
    if (pianoVelocityLane != nullptr)
        pianoVelocityLane->setBounds(lane.withTrimmedLeft(keyWidth));
    pianoRollViewport.setBounds(area);
    if (pianoRoll != nullptr)
        pianoRoll->layoutCanvas();
}

} // namespace velmora::desktop
