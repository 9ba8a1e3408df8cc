/*
 * Builds the export, time signature, position display, key and tempo popup menus.
 * Workspace::submenuState() reads the song, the selection and the playhead into a plain
 * SubmenuState, and the build functions turn that snapshot into items without touching the
 * workspace. Choosing an item does nothing here: the menus carry numeric ids, several of them
 * computed as a base plus a position in a table, so table order and id ranges belong together.
 * Each Workspace::create function takes a new snapshot, so enabled states and ticks are those of
 * the moment the menu was built.
 */
#include "desktop/workspace/transport/submenus.h"

#include <cmath>

#include "desktop/workspace/workspace.h"
#include "model/timing/meter_map.h"
#include "model/song.h"
#include "patterns/scales.h"

namespace velmora::desktop {

namespace {

// Goes through PopupMenu::Item because the shortcut text is a field of that struct. The shortcut
// is only displayed, it binds no key. Ids must not be 0, which JUCE returns for a dismissed menu.
void item(juce::PopupMenu& menu, int id, const juce::String& label, bool enabled, bool ticked = false,
          const juce::String& shortcut = {})
{
    juce::PopupMenu::Item entry(label);
    entry.itemID = id;
    entry.shortcutKeyDescription = shortcut;
    entry.isEnabled = enabled;
    entry.isTicked = ticked;
    menu.addItem(std::move(entry));
}

// Indexed by pitch class with C at 0, the same numbering that s.keyRoot is compared with in
// buildKeyMenu.
constexpr const char* keyNames[12] = {"C",       "C# / Db", "D",       "D# / Eb", "E",       "F",
                                      "F# / Gb", "G",       "G# / Ab", "A",       "A# / Bb", "B"};

} // namespace

// The position in this table is part of the menu id: 6/8 at index 4 becomes 5655. Reordering or
// inserting changes which meter an id stands for.
const std::array<MeterPreset, 8>& meterPresets()
{
    static const std::array<MeterPreset, 8> presets{{{4, 4}, {3, 4}, {2, 4}, {5, 4}, {6, 8}, {7, 8}, {9, 8}, {12, 8}}};
    return presets;
}

// Ids are 5701 plus the position, so 120 at index 8 is 5709; append rather than insert to keep the
// existing ids.
const std::array<int, 18>& commonTempos()
{
    static const std::array<int, 18> tempos{70,  75,  80,  85,  90,  95,  100, 110, 120,
                                            125, 128, 130, 140, 145, 150, 160, 170, 174};
    return tempos;
}

// Variant 0 gives the long menu, any other value the short one. Both reuse the same ids, though
// label and condition can differ: 1051 needs a selected track only in the short menu.
juce::PopupMenu buildExportMenu(int variant, const SubmenuState& s)
{
    juce::PopupMenu menu;
    const bool can = s.canEdit;
    if (variant == 0) {
        item(menu, 1007, "Song mix (WAV, MP3, FLAC, AIFF, OGG)...", can, false, "Ctrl+E");
        item(menu, 1011, "Stems: every track as its own file...", can, false, "Ctrl+Shift+E");
        item(menu, 1051, "Choose tracks or buses...", can);
        item(menu, 1050, "Selected clips or loop...", can);
        // No "can &&" is needed here or for s.pattern, since submenuState() has already combined
        // both with canEdit.
        item(menu, 1070, "Loop range...", s.loopRange);
        item(menu, 1008, "AIFF mix (24-bit)...", can);
        juce::PopupMenu mp3;
        item(mp3, 1052, "Song mix...", can);
        item(mp3, 1053, "All-track stems...", can);
        item(mp3, 1054, "Selected-track stems...", can && s.track);
        item(mp3, 1055, "Active pattern loop...", s.pattern);
        menu.addSubMenu("Quick MP3 (320 kbps)", std::move(mp3), can);
        menu.addSeparator();
        item(menu, 1009, "MIDI file...", can);
        item(menu, 1010, "MIDI stems...", can);
        return menu;
    }
    item(menu, 1007, "Song mix (WAV, MP3, FLAC...)...", can, false, "Ctrl+E");
    item(menu, 1011, "Stems: every track as its own file...", can, false, "Ctrl+Shift+E");
    item(menu, 1051,
         s.track ? "Selected track only: " + juce::String::fromUTF8(s.trackName.c_str()) + "..."
                 : juce::String("Selected track only..."),
         can && s.track);
    item(menu, 1050, "Selected clips...", s.clipsByKind);
    item(menu, 1070, "Loop range...", s.loopRange);
    menu.addSeparator();
    item(menu, 1052, "Quick MP3 of the song (320 kbps)...", can);
    item(menu, 1009, "MIDI file...", can);
    return menu;
}

juce::PopupMenu buildTimeSignatureMenu(const SubmenuState& s)
{
    juce::PopupMenu menu;
    // playheadBar counts from 0: at 4 the header says bar 5, and at 0 it speaks of the whole song.
    menu.addSectionHeader(s.playheadBar != 0
                              ? "Time signature from bar " + juce::String(s.playheadBar + 1) + " (playhead)"
                              : juce::String("Time signature for the song"));
    const auto& presets = meterPresets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const MeterPreset& p = presets[i];
        // Both numbers must match, so 3/4 does not tick 6/8, and a meter outside the presets
        // leaves every preset unticked.
        item(menu, 5651 + static_cast<int>(i), juce::String(p.numerator) + "/" + juce::String(p.denominator), s.canEdit,
             p.numerator == s.meterNumerator && p.denominator == s.meterDenominator);
    }
    menu.addSeparator();
    item(menu, 5014, "Other time signature...", s.canEdit);
    return menu;
}

juce::PopupMenu buildPositionDisplayMenu(const SubmenuState& s)
{
    juce::PopupMenu menu;
    const char* labels[6] = {"Bars / beats / ticks", "Clock",         "Seconds", "Samples",
                             "Timecode (30 fps)",    "Time remaining"};
    // The current display is numbered from 1, so 3 ticks "Seconds" with id 5403. These items stay
    // enabled when the song cannot be edited.
    for (int i = 0; i < 6; ++i)
        item(menu, 5401 + i, labels[i], true, s.positionDisplay == i + 1);
    return menu;
}

juce::PopupMenu buildKeyMenu(const SubmenuState& s)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Song key: " + juce::String::fromUTF8(scaleName(s.keyRoot, s.scale).c_str()));
    for (int i = 0; i < 12; ++i)
        item(menu, 5601 + i, keyNames[i], s.canEdit, s.keyRoot == i);
    menu.addSectionHeader("Scale");
    // Scale ids start at 5621 and the next fixed id is 5645, which leaves room for 24 scales; a
    // 25th would share its id with "Detect key from notes".
    const auto scales = supportedScales();
    for (std::size_t i = 0; i < scales.size(); ++i)
        item(menu, 5621 + static_cast<int>(i), scales[i].displayName, s.canEdit, scales[i].id == s.scale);
    menu.addSeparator();
    item(menu, 5645, "Detect key from notes", s.canEdit);
    item(menu, 5646, "Draw new notes in scale", true, s.drawInScale);
    return menu;
}

juce::PopupMenu buildTempoMenu(const SubmenuState& s)
{
    juce::PopupMenu menu;
    const double tempo = s.tempo;
    const bool can = s.canEdit;
    menu.addSectionHeader("Tempo: " + juce::String(tempo, 2) + " BPM");
    item(menu, 5014, "Type tempo / time signature...", can);
    item(menu, 5015, "Tap tempo", can);
    item(menu, 5673, "+1 BPM", can && tempo < 1000.0);
    item(menu, 5674, "-1 BPM", can && tempo > 4.0);
    // The result has to stay within 4 to 1000 BPM, limits included: 500 can be doubled but 501
    // cannot, and 8 can be halved but 7 cannot.
    item(menu, 5671, "Double tempo", can && 2.0 * tempo <= 1000.0);
    item(menu, 5672, "Half tempo", can && tempo / 2.0 >= 4.0);
    juce::PopupMenu common;
    const auto& tempos = commonTempos();
    // The tolerance matches the two decimals in the header: 120.004 reads as 120.00 and ticks 120,
    // while 120.01 ticks nothing.
    for (std::size_t i = 0; i < tempos.size(); ++i)
        item(common, 5701 + static_cast<int>(i), juce::String(tempos[i]) + " BPM", can,
             std::abs(tempos[i] - tempo) < 0.005);
    menu.addSubMenu("Common tempos", std::move(common), can);
    menu.addSeparator();
    item(menu, 6008, "Tempo map tools...", can);
    item(menu, 5816, "Learn MIDI controller for tempo", can, s.tempoLinked);
    return menu;
}

SubmenuState Workspace::submenuState() const
{
    const Workspace& workspace = *this;
    SubmenuState s;
    const Song& song = workspace.currentSong();
    s.canEdit = workspace.canEdit();
    s.tempoLinked = workspace.isMidiMenuTargetLinked(6);
    if (const Track* track = workspace.selectedTrack()) {
        s.track = true;
        s.trackName = track->name;
    }
    const auto& selection = workspace.selection();
    // Selected ids are looked up in the clips of every track, not just the selected one, so an id
    // whose clip is no longer in the song does not enable the export. Without an editable song and
    // a selected track the flag stays at its default.
    if (s.canEdit && s.track) {
        for (const Track& track : song.tracks)
            for (const std::string& id : selection.selectedClipIds) {
                for (const auto& clip : track.midiClips)
                    s.clipsByKind = s.clipsByKind || clip.id == id;
                for (const auto& clip : track.audioClips)
                    s.clipsByKind = s.clipsByKind || clip.id == id;
            }
    }
    s.loopRange = s.canEdit && song.loopRange.has_value();
    s.pattern = s.canEdit && workspace.currentPattern() != nullptr;
    // Meter, bar and tempo are taken at the playhead, so in a song with changes the menus show the
    // values in force there; key and scale come from the song's settings and do not depend on
    // position.
    const std::int64_t tick = playheadTick();
    const MeterMap meters(song.meters);
    const MeterPoint& meter = meters.pointAt(tick);
    s.meterNumerator = meter.numerator;
    s.meterDenominator = meter.denominator;
    s.playheadBar = meters.barAtTick(tick);
    s.positionDisplay = workspace.positionDisplay;
    s.keyRoot = song.settings.keyPitchClass;
    s.scale = effectiveScale(song.settings);
    s.drawInScale = workspace.tools().scaleLock;
    s.tempo = song.tempoAtTick(tick);
    return s;
}

juce::PopupMenu Workspace::createExportMenu(int variant) const
{
    return buildExportMenu(variant, submenuState());
}

juce::PopupMenu Workspace::createTimeSignatureMenu() const
{
    return buildTimeSignatureMenu(submenuState());
}

juce::PopupMenu Workspace::createPositionDisplayMenu() const
{
    return buildPositionDisplayMenu(submenuState());
}

juce::PopupMenu Workspace::createKeyMenu() const
{
    return buildKeyMenu(submenuState());
}

juce::PopupMenu Workspace::createTempoMenu() const
{
    return buildTempoMenu(submenuState());
}

} // namespace velmora::desktop
