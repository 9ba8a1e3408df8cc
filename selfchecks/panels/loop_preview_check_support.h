#pragma once

// What the phases of the Browser's loop preview check share: the workspace W with its
// window, engine E and Browser B, the song F and the fixture folder, the waits that
// advance the Browser only when the check lets it, the rendered peak of the shared
// output, and the timing review driven as a user would. Message thread only; every
// failure is a std::runtime_error with one sentence.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/browser/browser.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "selfchecks/memory_audio_device.h"

namespace velmora::desktop {
class LoopTimingDialog;
}

namespace velmora::selfchecks::loop_preview_check {

inline constexpr double fixtureRate = 8000.0;
inline constexpr int blockFrames = 256;
inline constexpr double waitLimitMs = 14999.0;
inline constexpr const char* sourceName = "Loop caf\xC3\xA9.wav";
inline constexpr const char* detectedName = "Detected loop.wav";

struct Fixture {
    Fixture(desktop::Workspace& w, Song f)
        : workspace(w),
          browser(w.browserPanel()),
          song(std::move(f)),
          device(std::make_shared<velmora_test::FakeAudioDeviceState>())
    {}

    desktop::Workspace& workspace;
    desktop::Browser& browser;
    Song song; // F
    juce::File folder;
    juce::MemoryBlock sourceBytes; // the snapshot of "Loop café.wav"
    std::array<float, blockFrames> left{}, right{};
    // Phases 7-17.
    Song editorSong; // D
    std::shared_ptr<const AudioAsset> source; // A
    Song documentBeforeTiming; // DS
    std::size_t undoBeforeTiming = 0; // U2
    std::shared_ptr<velmora_test::FakeAudioDeviceState> device;

    juce::File sourceFile() const { return folder.getChildFile(juce::String::fromUTF8(sourceName)); }
    juce::File detectedFile() const { return folder.getChildFile(detectedName); }
    ArrangementEngine& engine() { return workspace.arrangementEngine(); }
};

// One run of the Browser's 10 Hz step, as its timer would run it.
void browserTick(Fixture& f);
// The workspace's timer duties that the auditions and renders depend on.
void workspaceTick(Fixture& f);
// Lets the message loop run for 5 ms, then the Browser's step.
void pump(Fixture& f);
// Pumps until `done` holds; fails with `sentence` after the limit.
void pumpUntil(Fixture& f, const std::function<bool()>& done, const std::string& sentence);

// While a file audition is queued or prepared: pumps, failing after the limit.
void waitForFilesAudition(Fixture& f);
// The largest left sample of `blocks` blocks of E's output rendered without a device.
float outputPeak(Fixture& f, int blocks);

// The open timing review's dialog, when it is a modal alert window; else null.
desktop::LoopTimingDialog* openReviewDialog(Fixture& f);
bool reviewClosed(Fixture& f);
// Selects the file's row, clicks "Timing" and waits: the review must be open.
void openTimingReview(Fixture& f, const juce::File& file);
// Confirms the open review with a unit and a text and waits until it has closed.
void confirmTimingReview(Fixture& f, int unit, const juce::String& text);
// Ends the open review with 0 and waits until it has closed.
void cancelTimingReview(Fixture& f, const std::string& sentence);

// The Browser's buttons, clicked through their own click functions.
void click(juce::Button& button);
void clickFiles(Fixture& f);
void selectFileRow(Fixture& f, const juce::File& file);

// Writes a PNG of the component into the review folder; nothing when `folder` is empty.
void writeTimingReviewImage(const juce::String& folder, juce::Component& component, const juce::String& fileName);

// The fixture files, each through a 32,768-byte buffered stream.
void writeSourceLoop(const juce::File& file, bool silent);
void writeDetectedLoop(const juce::File& file, bool silent);
juce::MemoryBlock readBytes(const juce::File& file, const std::string& sentence);

// Phases 1-6, 7-12 and 13-17.
void auditionPhases(Fixture& f);
void ownerPhases(Fixture& f);
void exportPhases(Fixture& f);

} // namespace velmora::selfchecks::loop_preview_check
