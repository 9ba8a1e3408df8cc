#pragma once

// The five menus that are also opened on their own (from toolbar and readout
// buttons and the ruler's menu): export in two variants, time signature, position
// display, song key and tempo. Built afresh from a plain state value, like the main
// menus, so the rules are tested without a workspace.

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

namespace desktop {
class Workspace;
}

struct SubmenuState {
    bool canEdit = true;
    bool track = false; // a track is selected
    std::string trackName;
    bool clipsByKind = false; // canEdit and a selected clip on a MIDI or audio track
    bool loopRange = false; // canEdit and the song has a loop range
    bool pattern = false; // canEdit and a current pattern
    int meterNumerator = 4; // the meter in force at the playhead
    int meterDenominator = 4;
    int playheadBar = 0; // counted from 0
    int positionDisplay = 1; // 1-6
    int keyRoot = 9; // 0 = C
    int scale = 1; // the scale in force
    bool drawInScale = false;
    double tempo = 120.0; // at the playhead
    bool tempoLinked = false; // a MIDI controller drives the tempo
};

// Variant 0: File > "Export"; any other: Track and Clip > "Export audio".
juce::PopupMenu buildExportMenu(int variant, const SubmenuState& state);
juce::PopupMenu buildTimeSignatureMenu(const SubmenuState& state);
juce::PopupMenu buildPositionDisplayMenu(const SubmenuState& state);
juce::PopupMenu buildKeyMenu(const SubmenuState& state);
juce::PopupMenu buildTempoMenu(const SubmenuState& state);

SubmenuState readSubmenuState(desktop::Workspace& workspace);

} // namespace velmora
