#pragma once

// The five menus that are also opened on their own (from toolbar and readout
// buttons and the ruler's menu) and sit in the main menus: export in two variants,
// time signature, position display, song key and tempo. Built afresh from a plain
// state value, so the rules are tested without a workspace.

#include <array>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

struct MeterPreset {
    int numerator;
    int denominator;
};

// Ids 5651-5658, in id order: 4/4, 3/4, 2/4, 5/4, 6/8, 7/8, 9/8, 12/8.
const std::array<MeterPreset, 8>& meterPresets();
// Ids 5701-5718, in id order, in BPM.
const std::array<int, 18>& commonTempos();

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

// The workspace's members createExportMenu … createTempoMenu build these from
// Workspace::submenuState (submenus.cpp).

} // namespace velmora::desktop
