// The Audio panel's tempo and numeric fields: a cached estimate shows with its
// provenance, a typed BPM survives unrelated refreshes, every source keeps its own tempo,
// a changed source range drops an unfinished tempo draft, and unfinished numbers survive
// reflows at any width but never move to another clip.

#include <array>
#include <vector>

#include "desktop/panels/editors/audio_editor.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "midi_files/audio_import_tempo.h"
#include "model/audio/audio_clip_rules.h"
#include "storage/media/audio_asset.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/panels/panel_check_support.h"
#include "selfchecks/panels/panel_checks.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

using namespace panel_checks;

namespace {

// One audio track with two clips, of which only knownClip has a cached tempo. The clips are held
// by id, so they can be found again in the session's copy of the song.
struct TempoFixture {
    Song song;
    int trackIndex = 0;
    std::string knownClip, unknownClip;
};

// Besides building the song, this fills the workspace's tempo cache, so it has to run before a
// clip is selected.
TempoFixture makeTempoFixture(desktop::Workspace& workspace)
{
    TempoFixture fixture;
    fixture.song = makeBlankSong("Audio tempo field checks", SongSettings{});
    fixture.trackIndex = addAudioTrack(fixture.song, "Imported clips");
    // One second of mono audio: 8000 frames at 8000 Hz. The sample values, 100 here and 200 below,
    // make the sources differ in content as well as in name.
    const auto known = makeAudioAsset("Known source", 8000, 1, std::vector<std::int16_t>(8000, 100));
    const auto unknown = makeAudioAsset("Unknown source", 8000, 1, std::vector<std::int16_t>(8000, 200));
    fixture.knownClip = addAudioClip(fixture.song, fixture.trackIndex, known, 0, 0, 0);
    fixture.unknownClip = addAudioClip(fixture.song, fixture.trackIndex, unknown, 3840, 0, 0);

    // What an import's beat analysis would have left for the known source.
    AudioImportTempo estimate;
    estimate.bpm = 128.0;
    estimate.confidence = 0.8;
    estimate.source = 2;
    // The word "estimated" is what the check later looks for in the tempo label.
    estimate.review = formatBpm(estimate.bpm) + " BPM (estimated). Review before following tempo.";
    const AudioClip& clip =
        fixture.song.tracks[static_cast<std::size_t>(fixture.trackIndex)].requireAudioClip(fixture.knownClip);
    // Stored under the key of the clip as it stands in the song, with its full source range. The
    // unknown clip gets no entry, so its field is expected to be blank.
    workspace.audioTempoCache.remember(audioClipTempoKey(clip), estimate);
    return fixture;
}

void selectClip(desktop::Workspace& workspace, int trackIndex, const std::string& clipId)
{
    // Starts from the current selection and replaces the parts that name a clip, so the primary
    // clip and the selected ids agree and no timeline selection is left over from the clip before.
    auto selection = workspace.selection();
    selection.selectedTrackIndex = trackIndex;
    selection.primaryClipId = clipId;
    selection.selectedClipIds = {clipId};
    selection.timelineClipSelection.clear();
    workspace.select(selection);
    // Called directly, because the workspace's refresh timer is stopped during this check.
    workspace.audioPanel().sync();
}

bool readsBpm(juce::TextEditor& field, double bpm)
{
    // Blank text would parse as 0, so it is ruled out first. Comparing the number and not the text
    // lets "128" and "128.0" both pass.
    return field.getText().isNotEmpty() && field.getText().getDoubleValue() == bpm;
}

} // namespace

// The steps share one workspace and build on each other: each typed draft is left in place for the
// next step to keep or to drop.
void audioTempoFieldChecks()
{
    desktop::Workspace workspace(true);
    // With the timer off, the panel refreshes at the calls made here, so a failure points to a
    // definite step.
    workspace.stopRefreshTimer();
    const TempoFixture fixture = makeTempoFixture(workspace);
    auto& panel = workspace.audioPanel();
    auto& bpm = panel.sourceBpmField;

    openAsNewSession(workspace, fixture.song);
    workspace.refresh();
    selectClip(workspace, fixture.trackIndex, fixture.knownClip);
    expect(readsBpm(bpm, 128.0) && panel.tempoLabel.getText().contains("estimated"),
           "The Audio editor did not show cached estimated tempo and its provenance.");

    // The false suppresses the change notification, so 117 stands in the field as a draft that has
    // not been committed.
    bpm.setText("117", false);
    panel.sync();
    expect(bpm.getText() == "117", "An unrelated Audio editor refresh replaced manually entered BPM.");

    selectClip(workspace, fixture.trackIndex, fixture.unknownClip);
    expect(bpm.getText().isEmpty() && panel.tempoLabel.getText().contains("unknown"),
           "An unknown audio source inherited another clip's BPM.");

    selectClip(workspace, fixture.trackIndex, fixture.knownClip);
    // The answer is 128 and not the 117 typed before: leaving the clip dropped that draft, and the
    // cached estimate shows again.
    expect(readsBpm(bpm, 128.0), "Returning to an audio source lost its cached tempo.");

    bpm.setText("111", false);
    // The fault leaves the source range as it was, so the typed tempo stays.
    if (!selfCheckFault("tempo.trim-skipped"))
        commitOutside(workspace, [&](Song& song) {
            // Halves the source's 8000 frames through the session, not through the panel, so the
            // panel meets the change at its next sync.
            trimAudioClipSourceFrames(song, fixture.trackIndex, fixture.knownClip, 0, 4000);
        });
    panel.sync();
    // Blank is expected, not 128: neither the typed 111 nor the estimate for the full range may
    // stand for the shortened one.
    expect(bpm.getText().isEmpty(), "A changed source range retained an unrelated tempo draft.");

    // The trim went into the session's document and left fixture.song whole, so opening it again
    // brings back the full range and its 128 BPM.
    openAsNewSession(workspace, fixture.song);
    workspace.refresh();
    selectClip(workspace, fixture.trackIndex, fixture.knownClip);
    expect(readsBpm(bpm, 128.0), "A new session did not reload tempo for its current audio source.");

    const juce::String source = panel.sourcesLabel.getText();
    expect(source.contains("Known source") && source.contains("Mono") && source.contains("8000 Hz"),
           "The Audio panel lost original source format metadata.");

    using Field = desktop::AudioEditor::Field;
    // A copy, so that the later comparison is not made against the live document. The edit context
    // below is a second witness beside the content.
    const Song before = workspace.session().document();
    const EditContext context = workspace.session().beginEdit();
    struct Typed {
        juce::TextEditor& field;
        const char* text;
    };
    // Each text is a number broken off while typing. Parsing and rewriting "2." could lose the
    // point, and a lone "-" has no value at all, so a refresh that reformats a field would show.
    const std::array<Typed, 4> typed{{{panel.fields[Field::startBarField], "2."},
                                      {panel.fields[Field::offsetField], "0."},
                                      {panel.fields[Field::fadeInField], "-"},
                                      {panel.amountField, "1."}}};
    for (const auto& entry : typed)
        entry.field.setText(entry.text, false);
    // Ends with 280 after 900, so the layout has to shrink again after it has been wide.
    for (const int width : {240, 380, 900, 280}) {
        panel.setSize(width, 320);
        // Follows each resize, so the drafts have to survive both the new layout and a refresh at
        // each width.
        panel.sync();
        for (const auto& entry : typed)
            expect(entry.field.getText() == entry.text,
                   "An Audio panel reflow or refresh replaced unfinished numeric input.");
        for (const Field field :
             {Field::startBarField, Field::offsetField, Field::lengthField, Field::fadeInField, Field::fadeOutField}) {
            auto& control = panel.fields[static_cast<std::size_t>(field)];
            const auto* content = control.getParentComponent();
            // Measured against the field's parent and not the panel, because scrolled content may
            // be taller than the panel's 320 pixels.
            expect(content != nullptr && content->getLocalBounds().contains(control.getBounds()),
                   "An Audio panel field escaped its scrollable panel.");
        }
    }
    expect(workspace.session().document() == before && workspace.session().isCurrent(context),
           "An Audio panel reflow changed the project.");

    selectClip(workspace, fixture.trackIndex, fixture.unknownClip);
    // A trailing point or a lone minus is the mark of a draft, so finding either one here would
    // mean that text had moved over from the other clip.
    expect(panel.fields[Field::startBarField].getText() != "2." && panel.fields[Field::fadeInField].getText() != "-",
           "A different audio clip inherited unfinished edits.");
}

} // namespace velmora::selfchecks
