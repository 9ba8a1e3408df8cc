#pragma once

// What the two halves of the Browser check share: the test workspace with its window,
// the isolation song and the memory-only device's state, and the snapshot taken after
// the cold preview that discovery must leave untouched.

#include <cstddef>
#include <memory>
#include <string>

#include "desktop/panels/browser/browser.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "selfchecks/memory_audio_device.h"

namespace velmora::selfchecks::browser_check {

inline constexpr const char* retainedTrackName = "Retained recording input";

struct Fixture {
    desktop::Workspace& workspace;
    desktop::Browser& browser;
    Song isolationSong;
    std::shared_ptr<velmora_test::FakeAudioDeviceState> device;
    // After the cold preview: what discovery must not change.
    Song afterCold;
    EditContext contextAfterCold;
    std::size_t undoAfterCold = 0;
    std::size_t redoAfterCold = 0;
};

// Index of the retained-input track in the current document, or -1.
int retainedTrackIndex(desktop::Workspace& workspace);

// Phases 1-3: input configuration, queued and replaced previews, the cold preview.
void previewIsolationPhases(Fixture& fixture);
// Phases 4-9: discovery, empty searches, patterns, favourites, the locked section and
// preset creation. Removes its discovery folder when every phase passed.
void discoveryPhases(Fixture& fixture);

} // namespace velmora::selfchecks::browser_check
