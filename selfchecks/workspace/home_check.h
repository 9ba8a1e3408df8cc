#pragma once

// The Home page check: the recent-projects list (Home rows, File > Open recent,
// listing on open and save, moved projects, the limit of twelve, damaged and newer
// list files, clearing), the Home texts for dates, sample rates and the plug-in scan,
// the studio panel, the template cards, the product-name rule, the shortcut list, the
// layout at four sizes and, when asked for, the review pictures.

#include <cstddef>
#include <ostream>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/workspace/projects/recent_projects.h"

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// Runs every Home step on a self-check workspace in a window of its own and writes the
// one success line to `out`; throws std::runtime_error with one sentence otherwise.
void homeSmokeTest(std::ostream& out);

// The Home text for the state of the VST3 plug-in scan.
juce::String pluginScanSummary(bool scanning, int scannedModules, int totalModules, std::size_t ready,
                               std::size_t failed, bool hasScanned);

// Waits until no recent-project existence check runs; false when `limitMs` passed
// first (nothing is waited for at 0 or less).
bool waitForRecentProjectCheck(desktop::RecentProjectStatus::Shared& state, int limitMs);

// The layout check: at each size the visible direct children of the Home content lie
// inside it and overlap no other; throws the sentence naming the first that does not.
void checkHomeLayout(desktop::Workspace& workspace, const std::vector<juce::Rectangle<int>>& sizes);

// The eight theme, width and scroll pictures and "home-guide.png", into `folder`.
void writeHomeReviewPictures(desktop::Workspace& workspace, const juce::File& folder);

} // namespace velmora::selfchecks
