// The export choices: what the dialog offers and captures for a plain export, from
// its defaults through every format, the summaries, the stem folder names and the
// sources to the quick exports and the pattern loop.

#include <array>
#include <vector>

#include "delivery_services/delivery_texts.h"
#include "selfchecks/delivery/delivery_check_fixtures.h"
#include "selfchecks/delivery/delivery_check_phases.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks::delivery_check {

namespace {

using desktop::AudioDeliveryOptions;
using desktop::AudioExportPreset;

// Vectors compare element by element, so the captured tracks must also come in this order, First
// before Second.
const std::vector<std::string> bothTracks{firstTrack, secondTrack};
const std::vector<std::string> onlyFirst{firstTrack};

// Counts what the planner would deliver rather than what the dialog shows. Choices that the
// planner refuses throw from here and end the check.
std::size_t stemCount(const Song& song, const AudioDeliveryOptions& dialog)
{
    return planBounce(song, dialog.currentChoices())->stems.size();
}

// The format of the plan, or -1 when the choices do not plan.
std::int32_t plannedFormat(const Song& song, const MidiBounceRequest& choices)
{
    try {
        return planBounce(song, choices)->format;
    } catch (const std::exception&) {
        // Matches none of the format numbers 0 to 4 in the table of everyPreset(), so a refused
        // plan fails there with that function's own sentence.
        return -1;
    }
}

// Needs a dialog nobody has touched yet. The dialog was given First's clip as a selection, yet
// with source mode 0 it must still capture both tracks.
void defaultSongExport(const AudioDeliveryOptions& d1)
{
    const auto choices = d1.currentChoices();
    expect(choices.trackIds == bothTracks && choices.honorMuteSolo && !choices.separateStems,
           "Song export did not capture the complete current mix policy.");
}

// Uses a song of eight bars with music in the first four, so the range that ends at the music and
// the whole song give different results.
void endOfTheMusic(const ExportCheckFixture& fixture, const AudioDeliveryOptions& d1)
{
    const Song eightBars = makeEightBarSong(fixture.fourBars);
    const auto shared = std::make_shared<const Song>(eightBars);
    const auto d8 = makeDialog(shared, {});
    // ComboBox mixes two ways of counting here: isItemEnabled() and getSelectedId() take or return
    // item ids, while getItemText() takes a position from zero. Position 4 is therefore the fifth
    // entry.
    expect(d8->rangeBox.isItemEnabled(5) && d8->rangeBox.getItemText(0).contains("8 bars"),
           "Export offered no range that ends at the last clip.");
    expect(d8->rangeBox.getSelectedId() == 5 && d8->rangeBox.getItemText(4).contains("end of the music"),
           "Song export did not default to ending where the music ends.");

    // With the fault switched on, the pattern holds a note, so its clip in bars 5 to 8 is no
    // longer empty and the comparison below has something to catch.
    const Song emptyClip = makeEmptyClipSong(eightBars, selfCheckFault("export.empty-clip-notes"));
    expect(songContentEndTick(emptyClip) == songContentEndTick(eightBars),
           "An empty clip stretched the end of the music.");

    // The same song with the bounce flag set must start on item 1 instead of item 5, so the two
    // defaults are told apart by the flag alone.
    const auto db8 = makeDialog(shared, {.bounce = true});
    expect(db8->rangeBox.getSelectedId() == 1, "Bounce to project lost its whole-song default.");

    select(d8->rangeBox, 5);
    const auto choices = d8->currentChoices();
    const MidiClip& clip = eightBars.tracks.front().midiClips.at(0);
    const std::int64_t clipEnd = clip.startTick + clip.lengthTicks;
    // Stepping back one tick keeps a clip that ends exactly on a bar line from counting as part of
    // the next bar. A clip that ends at 15,360 has its last tick, 15,359, in bar index 3, so the
    // range ends at bar index 4, which is 15,360 again; without the step it would be 19,200.
    const std::int64_t barAfter = eightBars.tickAtBar(eightBars.barAtTick(clipEnd - 1) + 1);
    expect(choices.startTick == 0 && choices.endTick == barAfter && barAfter < eightBars.lengthTicks(),
           "The last-clip export range did not end at the bar after the last clip.");

    // Reads as an implication: if item 5 is enabled, the music must end before the song does. A
    // disabled item passes at once.
    expect(!d1.rangeBox.isItemEnabled(5) || songContentEndTick(fixture.fourBars) < fixture.fourBars.lengthTicks(),
           "The last-clip range was offered for a song with no empty bars.");
}

void mp3DefaultsAndBitrates(AudioDeliveryOptions& d1)
{
    // Starts from 96 kHz, chosen silently, so that the switch to MP3 has a rate to bring down to
    // 48 kHz.
    select(d1.sampleRateBox, 3);
    // The fault picks MP3 without the change callback, which leaves out the dialog's reaction to a
    // new format.
    if (selfCheckFault("export.mp3-no-notify"))
        select(d1.formatBox, 4);
    else
        selectAndNotify(d1.formatBox, 4);
    const auto choices = d1.currentChoices();
    expect(choices.format == 2 && choices.bitrateKbps == 320 && choices.sampleRate == 48'000.0,
           "MP3 options failed their default bitrate or 96 kHz transition.");

    struct Bitrate {
        int item;
        int kbps;
    };
    // A silent choice is enough, since the request is captured anew for each row. The loop leaves
    // the dialog on MP3 at 128 kbps; everyPreset() then picks its formats itself.
    for (const Bitrate& b : {Bitrate{1, 320}, Bitrate{2, 256}, Bitrate{3, 192}, Bitrate{4, 128}}) {
        select(d1.bitrateBox, b.item);
        expect(d1.currentChoices().bitrateKbps == b.kbps, "MP3 bitrate chooser did not reach the render request.");
    }
}

// Names only: no file is made.
void fileExtensions()
{
    const juce::File wav = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("export-check.wav");
    // The fourth name goes through the delivery code's own mapping, where 4 is the number that the
    // table in everyPreset() gives to OGG.
    const std::array<juce::String, 4> names{
        wav.withFileExtension("mp3").getFileName(), wav.withFileExtension("aiff").getFileName(),
        wav.withFileExtension("flac").getFileName(), deliveryFileExtension(wav, 4).getFileName()};
    expect(names
               == std::array<juce::String, 4>{"export-check.mp3", "export-check.aiff", "export-check.flac",
                                              "export-check.ogg"},
           "Export destinations lost their mandatory format extension.");
}

// Follows each entry from the format box through the captured request to a plan. Several
// conditions share one flag, so a failure says that a format broke but not which step.
void everyPreset(const ExportCheckFixture& fixture, AudioDeliveryOptions& d1)
{
    // The box's item id, then the format and encoding numbers expected in the request. Ids do not
    // follow the list's order: WAV 16 is second in the list but has id 5, and its row {5, 0, 0}
    // expects format 0 with encoding 0.
    struct Preset {
        int id;
        std::int32_t format;
        std::int32_t depth;
    };
    // The list's order: WAV 24, WAV 16, WAV float, AIFF 24, FLAC 24, FLAC 16, MP3, OGG.
    constexpr Preset presets[] = {{1, 0, 1}, {5, 0, 0}, {2, 0, 2}, {3, 1, 1},
                                  {6, 3, 1}, {7, 3, 0}, {4, 2, 1}, {8, 4, 1}};
    for (const Preset& p : presets) {
        const bool lossy = p.format == 2 || p.format == 4;
        selectAndNotify(d1.formatBox, p.id);
        // Selected after the format's callback, so the callback cannot replace it before the
        // capture. The lossless formats are tried at item 3, which the lossy ones must not offer.
        select(d1.sampleRateBox, lossy ? 1 : 3);
        const auto choices = d1.currentChoices();
        // The bitrate box and the third sample rate exclude each other: a lossy format enables the
        // first and disables the second, a lossless one the reverse.
        bool reached = choices.format == p.format && choices.encoding == p.depth && d1.bitrateBox.isEnabled() == lossy
            && d1.sampleRateBox.isItemEnabled(3) == !lossy;
        // Planned only once the captured numbers match, so a wrong capture is not sent on to the
        // planner.
        if (reached)
            reached = plannedFormat(fixture.fourBars, choices) == p.format;
        expect(reached, "An export format choice did not reach a valid render request.");
        const juce::String summary = d1.summaryLabel.getText();
        expect(d1.notReadyReason.isEmpty() && summary.startsWith("Length ") && summary.contains("1 file"),
               "The export summary did not show the file's length and size.");
    }
}

// Pins down the whole state that the summary depends on, because the dialog arrives with whatever
// the earlier steps left in it.
void summaries(AudioDeliveryOptions& d1)
{
    selectAndNotify(d1.formatBox, 1);
    select(d1.sampleRateBox, 2);
    select(d1.tailBox, 1);
    // The range goes last and with its callback, so the rate and the tail, both chosen silently,
    // are already in place when the dialog reacts.
    selectAndNotify(d1.rangeBox, 1);
    // Eight seconds of 24-bit stereo at 48 kHz: 2,304,000 bytes.
    const juce::String mix = d1.summaryLabel.getText();
    expect(mix.startsWith("Length 0:08.0 (4 bars)") && mix.contains("2.3 MB"),
           "The export summary did not match a 4-bar, 24-bit, 48 kHz mix.");

    // Switching to stems must not move the source to item 5, and the count must be two because the
    // song has two tracks.
    selectAndNotify(d1.outputBox, 2);
    expect(d1.outputBox.getSelectedId() == 2 && d1.sourceBox.getSelectedId() != 5
               && d1.summaryLabel.getText().contains("2 stem files, each"),
           "The stem summary did not show the number of files.");
    // Puts the dialog back on a single mix for sources(), which goes on with the same dialog.
    select(d1.outputBox, 1);
    select(d1.tailBox, 3);
}

void stemFolderNames()
{
    const FixtureFolder fixture("velmora-stem-name-", "Could not create the stem-name fixture.");
    const juce::File& parent = fixture.folder();
    // Holds leading and trailing blanks and dots together with path characters. The exact result
    // is left open: it has to end in " Stems", start with something other than a dot and hold none
    // of the characters below.
    const juce::String messy = defaultStemsFolderName(parent, "  .Beat/Take:2.  ");
    bool safe = messy.endsWith(" Stems") && !messy.startsWithChar('.');
    // The characters that Windows forbids in file names, the path separators among them.
    for (const juce::juce_wchar c : juce::String("/\\:*?\"<>|"))
        safe = safe && !messy.containsChar(c);
    expect(defaultStemsFolderName(parent, "My Song") == "My Song Stems" && safe,
           "Stem folders are not named after the project, or kept unsafe characters.");

    // Comes after the first "My Song" check, which needs the name to be free. The same call must
    // now move on to the number 2.
    parent.getChildFile("My Song Stems").createDirectory();
    // With the fault on, the expected second name is taken as well, so the next check has to fail.
    if (selfCheckFault("export.stem-folder-exists"))
        parent.getChildFile("My Song Stems 2").createDirectory();
    expect(defaultStemsFolderName(parent, "My Song") == "My Song Stems 2",
           "A second stem export did not get its own folder.");
    // Dots alone leave nothing to name a folder after, so the fallback name is expected.
    expect(defaultStemsFolderName(parent, "...") == "Velmora Stems",
           "An unnamed project produced an empty stem folder name.");
}

// Walks one dialog through its sources, and the steps build on each other: the tracks chosen by
// the click stay chosen for the next two counts, and the loop range stays set while the source
// moves on to buses.
void sources(const ExportCheckFixture& fixture, AudioDeliveryOptions& d1)
{
    // The callback matters here, since the source decides which list the dialog offers. Only First
    // is expected because the dialog was made with that track in focus.
    selectAndNotify(d1.sourceBox, 2);
    auto choices = d1.currentChoices();
    expect(choices.trackIds == onlyFirst && !choices.honorMuteSolo,
           "Explicit track export did not select the captured track independently of Mute/Solo.");

    click(d1.selectAllButton);
    // The output box alone changes between the two counts: the same two tracks give two stems,
    // then one mix.
    select(d1.outputBox, 2);
    expect(stemCount(fixture.fourBars, d1) == 2, "Multiple selected sources did not produce separate stems.");
    select(d1.outputBox, 1);
    expect(stemCount(fixture.fourBars, d1) == 1, "Combined selected sources did not produce one mix.");

    select(d1.rangeBox, 2);
    choices = d1.currentChoices();
    expect(choices.startTick == 960 && choices.endTick == 3840, "Export loop bounds were not captured.");

    selectAndNotify(d1.sourceBox, 3);
    // Clicked again because the list now holds buses. The tracks chosen before must not leak into
    // the request, hence the check that trackIds is empty.
    click(d1.selectAllButton);
    choices = d1.currentChoices();
    expect(choices.busIds == std::vector<std::string>{exportBusOf(fixture.fourBars)} && choices.trackIds.empty()
               && !choices.includeMasterProcessing,
           "Routing capture included track sources or downstream Master processing.");

    // Turned off without notification, so the request must read the state of the toggles
    // themselves.
    d1.sourceEffectsToggle.setToggleState(false, juce::dontSendNotification);
    d1.sidechainToggle.setToggleState(false, juce::dontSendNotification);
    choices = d1.currentChoices();
    expect(!choices.includeSourceEffects && !choices.keepSidechainDetectors,
           "Advanced processing controls were dropped.");
}

// Builds a new dialog for each combination, so nothing that d1 went through can affect the
// results. They all receive the same clip, but only source mode 1 may deliver it.
void constructorVariants(const ExportCheckFixture& fixture)
{
    const auto& song = fixture.shared;
    const auto& c = fixture.clips;

    // The request is copied out before the temporary dialog is destroyed at the end of the
    // statement. The dialogs further down keep a name because they are used again.
    auto clipsOnly = makeDialog(song, {.selection = c, .sourceMode = 1})->currentChoices();
    expect(clipsOnly.selection == c && !clipsOnly.honorMuteSolo,
           "Selected clips were replaced by complete-track contents.");

    // Stems alone do not switch off Mute/Solo. Choosing tracks explicitly does, as the source mode
    // 2 case below expects.
    auto stems = makeDialog(song, {.selection = c, .stems = true})->currentChoices();
    expect(stems.separateStems && stems.honorMuteSolo, "Song stems did not retain Mute/Solo policy.");

    auto mp3 = makeDialog(song, {.selection = c, .preset = AudioExportPreset::mp3Song})->currentChoices();
    expect(mp3.format == 2 && mp3.bitrateKbps == 320 && mp3.trackIds == bothTracks && mp3.honorMuteSolo
               && !mp3.separateStems,
           "Quick MP3 song changed the complete-mix source policy or 320 kbps preset.");

    const auto allStems = makeDialog(song, {.selection = c, .stems = true, .preset = AudioExportPreset::mp3Stems});
    const auto all = allStems->currentChoices();
    expect(all.format == 2 && all.bitrateKbps == 320 && all.separateStems
               && stemCount(fixture.fourBars, *allStems) == 2,
           "Quick MP3 all-track stems lost a source or the preset.");

    const auto trackStems =
        makeDialog(song, {.selection = c, .stems = true, .sourceMode = 2, .preset = AudioExportPreset::mp3TrackStems});
    const auto track = trackStems->currentChoices();
    expect(track.format == 2 && track.bitrateKbps == 320 && track.trackIds == onlyFirst && !track.honorMuteSolo
               && track.separateStems,
           "Quick selected-track stems lost the focused track or independent source policy.");
    // The preset starts with the focused track but must not lock the list: after the click, the
    // same dialog plans two stems.
    click(trackStems->selectAllButton);
    expect(stemCount(fixture.fourBars, *trackStems) == 2,
           "Quick selected-track stems cannot deliver several chosen tracks.");
}

void patternLoop(const ExportCheckFixture& fixture)
{
    MidiBounceNoteSelection notes;
    const Song patternSong = makePatternSong(fixture.fourBars, notes);
    // Expanding the patterns must leave the captured pattern and clip identities in place, or the
    // selection would point at nothing and the checks below would fail for the wrong reason.
    expect(patternSong.findPattern(notes.patternId) != nullptr
               && patternSong.findMidiClip({firstTrack, notes.clipId}) != nullptr,
           "Pattern delivery fixture lost the captured identities during materialization.");

    const auto shared = std::make_shared<const Song>(patternSong);
    const auto dp = makeDialog(shared, {.preset = AudioExportPreset::mp3PatternLoop, .notes = notes});
    auto choices = dp->currentChoices();
    // The planned range is local to the pattern, 0 to 3,840, so the clip's offset crops nothing.
    // The offset appears in the origin instead: 7,680 - 960 = 6,720.
    const auto plan = planBounce(patternSong, choices);
    // The whole source pattern, on the clock of the clip: its position minus its offset.
    expect(choices.format == 2 && choices.bitrateKbps == 320 && choices.selection.notes == notes
               && choices.selection.notes->wholePattern && choices.trackIds.empty() && !choices.honorMuteSolo
               && !choices.separateStems && choices.tailSeconds == 0.0 && plan->startTick == 0 && plan->endTick == 3840
               && plan->arrangementOriginTick == 6720,
           "Quick MP3 pattern loop exported the arrangement, cropped the source or lost its reference clock.");

    // Leaves the pattern on the same dialog, so the note selection has to be dropped, the range
    // has to become the whole song and the two boxes have to be usable again.
    selectAndNotify(dp->sourceBox, 1);
    choices = dp->currentChoices();
    expect(choices.selection.midiRegions.empty() && choices.selection.audioClips.empty() && !choices.selection.notes
               && choices.trackIds == bothTracks && choices.honorMuteSolo && choices.startTick == 0
               && choices.endTick == patternSong.lengthTicks() && dp->rangeBox.isEnabled() && dp->outputBox.isEnabled(),
           "Leaving pattern export retained the source-local range or disabled normal delivery controls.");

    bool refused = false;
    try {
        // The preset without notes has to fail while the dialog is being built, before there is
        // anything to export.
        makeDialog(shared, {.preset = AudioExportPreset::mp3PatternLoop});
    } catch (const std::exception&) {
        refused = true;
    }
    expect(refused, "Quick MP3 pattern export accepted a missing source.");
}

} // namespace

// The dialogs get a copy with the same identities as fourBars, so a request captured from a dialog
// can be planned against either song.
ExportCheckFixture makeExportCheckFixture()
{
    ExportCheckFixture fixture;
    fixture.fourBars = makeFourBarSong();
    fixture.shared = std::make_shared<const Song>(fixture.fourBars);
    fixture.clips.midiRegions = {firstClipOf(fixture.fourBars)};
    return fixture;
}

void checkExportChoices(const ExportCheckFixture& fixture)
{
    // One dialog serves most steps, and the order counts: the first two need its defaults and
    // leave it unchanged, the next ones change it, and sources() takes over from summaries(). The
    // first failed expectation throws and ends the run.
    const auto d1 = makeDialog(fixture.shared, {.selection = fixture.clips});
    defaultSongExport(*d1);
    endOfTheMusic(fixture, *d1);
    mp3DefaultsAndBitrates(*d1);
    fileExtensions();
    everyPreset(fixture, *d1);
    summaries(*d1);
    stemFolderNames();
    sources(fixture, *d1);
    constructorVariants(fixture);
    patternLoop(fixture);
}

} // namespace velmora::selfchecks::delivery_check
