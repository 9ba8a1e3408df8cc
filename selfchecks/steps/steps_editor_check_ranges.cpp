// The Steps editor check's last block: a transposed shared drum part, local meters
// and partial bars, 64-bar ranges, mixed signatures, a locked section and source
// growth, the Used sounds filter, compact layouts with Focus Steps, and tracks and
// patterns the editor must refuse.

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "patterns/shared_kits.h"
#include "patterns/step_rows.h"
#include "patterns/step_sequencer.h"
#include "project_format/project_size_limit.h"
#include "selfchecks/steps/steps_editor_check_fixtures.h"
#include "selfchecks/steps/steps_editor_check_support.h"

namespace velmora::selfchecks::steps {

namespace {

// Passed to clickStepCell to select a hit; the checks below rely on such a click leaving the notes
// as they were.
const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);

// Changes the first clip of each track and skips tracks without clips. Changing the pattern length
// alone would leave these placements at their old length.
void setClipLengths(Song& song, std::int64_t length)
{
    for (Track& track : song.tracks)
        if (!track.midiClips.empty())
            track.midiClips.front().lengthTicks = length;
}

// Takes the song by value, so a fixture can be expanded inside a call while the caller's copy
// stays unexpanded.
Song expanded(Song song)
{
    expandPatterns(song);
    return song;
}

// The pointer aims into the given song's track list, so it must not outlive that song or a change
// to its tracks. An unknown id gives null.
const Track* trackWithId(const Song& song, const std::string& id)
{
    for (const Track& track : song.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

std::size_t modalCount()
{
    return static_cast<std::size_t>(juce::ModalComponentManager::getInstance()->getNumModalComponents());
}

std::string rectText(juce::Rectangle<int> r)
{
    return std::to_string(r.getX()) + " " + std::to_string(r.getY()) + " " + std::to_string(r.getWidth()) + " "
        + std::to_string(r.getHeight());
}

// Tests whatever size and row mode the caller has just set, without changing either. It checks in
// turn that the grid and lane lie inside the editor, that the controls are visible and clear of
// both, that the lane and hint are tall enough, and that a cell can still be hit.
void requireCompactStepsLayout(StepsDriver& d)
{
    desktop::ChannelRack& e = d.e;
    const auto bounds = e.getLocalBounds();
    const auto grid = e.gridArea();
    const auto lane = e.laneArea();
    const int visibleRows = e.rowsInView();
    // The sizes are gathered into the message because this helper runs for many sizes, and a bare
    // failure would not tell which one broke.
    if (!(grid.getWidth() >= 20 && visibleRows > 0 && bounds.contains(grid) && bounds.contains(lane))) {
        char fraction[64];
        std::snprintf(fraction, sizeof fraction, "%f", static_cast<double>(d.w.timelineFraction));
        throw std::runtime_error(
            "A compact Steps layout lost its grid or velocity lane. Workspace=" + std::to_string(d.w.getWidth()) + "x"
            + std::to_string(d.w.getHeight()) + "; Steps=" + std::to_string(e.getWidth()) + "x"
            + std::to_string(e.getHeight()) + "; grid=" + rectText(grid) + "; velocity=" + rectText(lane)
            + "; toolbar=" + std::to_string(e.headerArea().getY()) + "; rowHeight=" + std::to_string(e.rowHeight())
            + "; visibleRows=" + std::to_string(visibleRows) + "; hoverHelp=" + (d.w.hoverHelpShown() ? "1" : "0")
            + "; timelineFraction=" + fraction);
    }
    juce::Component* controls[] = {&e.barBox,
                                   &e.rangeBox,
                                   &e.previousBar,
                                   &e.nextBar,
                                   &e.copyBar,
                                   &e.pasteBar,
                                   &e.duplicateBar,
                                   &e.clearBar,
                                   &e.lengthButton,
                                   &e.focusButton,
                                   &e.compact,
                                   &e.usedSounds,
                                   &e.followPlayheadToggle,
                                   &e.velocitySlider,
                                   &e.swingSlider,
                                   &e.velocityLabel,
                                   &e.swingLabel,
                                   &e.applySwing,
                                   &e.soundButton,
                                   &e.renameButton,
                                   &e.pianoRollButton,
                                   &e.hint};
    for (juce::Component* control : controls) {
        const auto r = control->getBounds();
        expect(control->isVisible() && r.getWidth() > 0 && r.getHeight() > 0 && bounds.contains(r),
               "A compact Steps layout clipped a required bar, edit or footer control.");
        // A control may sit anywhere inside the editor as long as it overlaps neither area. Each
        // overlap test is skipped when its area is empty.
        expect(!((!grid.isEmpty() && r.intersects(grid)) || (!lane.isEmpty() && r.intersects(lane))),
               "A compact Steps control covers the grid or velocity lane.");
    }
    expect(lane.getHeight() >= 20 && e.hint.getHeight() >= 16,
           "A compact Steps layout made velocity editing or feedback unreadable.");
    // Column horizontalScroll() is the first one in view, so the round trip from bounds to cell
    // also works when the grid is scrolled.
    const auto cell = e.stepBounds(0, e.horizontalScroll());
    expect(e.stepCellAt(cell.getCentre()).has_value(), "A compact Steps grid cannot receive a cell click.");
}

// Follows one hit through a kit part whose clip is transposed by +12: the pattern stores pitch 36
// and the track sounds 48. Edits must land on 36 in the pattern, while row names and mutes belong
// to pad 48 on the owning kit track.
void checkSharedDrumPart(StepsDriver& d)
{
    desktop::ChannelRack& e = d.e;
    const Note S = swungNote();
    Song song = makeBlankSong("Transposed shared drum row", Song{}.settings);
    song.patterns.front().lengthTicks = 3840;
    song.patterns.front().notes = {S};
    song.patterns.front().controllers.clear();
    Track& kit = song.tracks.front();
    kit.midiClips.front().lengthTicks = 3840;
    kit.midiClips.front().transpose = 12;
    // The kit's pad 48 is the one the +12 placement sounds; a full rack without it
    // gives its last pad that note.
    if (kit.sampler && !kit.sampler->pads.empty()) {
        auto& pads = kit.sampler->pads;
        auto pad = std::find_if(pads.begin(), pads.end(), [](const SamplerPad& p) { return p.note == 48; });
        if (pad == pads.end()) {
            // The enclosing test has ruled out an empty rack, so stepping back from end() gives a
            // real pad.
            pad = pads.end() - 1;
            pad->note = 48;
            pad->source.rootNote = 48;
        }
        // This differs from the row name set below, so the tooltip check can tell which of the two
        // names the row shows.
        pad->name = "Transposed pad 48";
    }
    expandPatterns(song);
    const std::string ownerId = song.tracks.front().id;
    // The name is stored under the sounding pitch 48, not 36, and before the split, so the new
    // part has to find it through its owner.
    renameStepRow(song, ownerId, 48, "Named sound 48");
    // The kit must yield exactly one part. Any other count leaves part null, and the check below
    // then stops before it is dereferenced.
    const auto parts = splitDrumKitParts(song, ownerId, {});
    const Track* part = parts.size() == 1 ? trackWithId(song, parts.front()) : nullptr;
    expect(part != nullptr && part->kitPadNote == 48 && !part->midiClips.empty()
               && part->midiClips.front().transpose == 12,
           "The shared Steps fixture did not retain its source-to-sounding pitch mapping.");
    // The id is copied because part points into this local song, while later lookups search the
    // song held by the session.
    const std::string partId = part->id;

    checkProjectSerializable(song);
    d.w.session().open(song, std::nullopt, false, nullptr, nullptr);
    desktop::WorkspaceSelection selection;
    // The owner stays at index 0 and the part created by the split is expected at index 1.
    selection.selectedTrackIndex = 1;
    d.w.select(selection);
    d.w.refresh();
    d.w.selectTimelineClip(1, d.song().tracks[1].midiClips.front().id, false);
    d.w.setActivePanel(5);
    e.usedSounds.setToggleState(true, juce::dontSendNotification);
    d.sync();
    e.setSize(600, 350);
    // The filter has to list the stored pitch 36; listing 48 would show a row that no note in the
    // pattern matches.
    expect(e.editedPattern() != nullptr && e.canEditPattern() && e.rowPitches() == std::vector<int>{36},
           "Used sounds hid the transposed shared child's source-pitch row.");
    juce::TextButton* mute = d.findStepRowButton(36, "M");
    expect(mute != nullptr && mute->isEnabled(), "The transposed shared child's row mute control is unavailable.");
    auto* strip = dynamic_cast<juce::SettableTooltipClient*>(mute->getParentComponent());
    expect(strip != nullptr && strip->getTooltip().contains("Named sound 48"),
           "The shared source-pitch row displays the wrong sounding pad name.");

    // Looks the track up again on each call, so no reference is kept across an edit or undo that
    // may replace the song's tracks.
    const auto partTrack = [&]() -> const Track& {
        const Track* found = trackWithId(d.song(), partId);
        expect(found != nullptr, "Clicking the shared Steps row wrote a sounding pitch into its source pattern.");
        return *found;
    };
    std::size_t depth = d.undoDepth();
    // Column 0 is free, as the swung hit sits in column 1, so this click adds a second hit and
    // should cost one undo step.
    d.clickStepCell(36, 0);
    // Gathers two tests in one flag: the pattern's notes must all be 36 and the part track's notes
    // all 48.
    bool sourcePitches = d.pattern() != nullptr;
    if (sourcePitches)
        for (const Note& note : d.pattern()->notes)
            sourcePitches = sourcePitches && note.pitch == 36;
    for (const Note& note : partTrack().notes)
        sourcePitches = sourcePitches && note.pitch == 48;
    expect(d.undoDepth() == depth + 1 && d.hitAt(36, 0) && sourcePitches,
           "Clicking the shared Steps row wrote a sounding pitch into its source pattern.");
    // The second click removes the added hit. Comparing whole notes shows that the swung one kept
    // its chance, ratchets, swing delay and seed.
    d.clickStepCell(36, 0);
    expect(d.pattern()->notes == std::vector<Note>{S},
           "Toggling a transposed child hit changed the original source event.");

    // Column 1 covers ticks 240 to 480 and so holds the swung hit at 360. Selecting it gives the
    // slider and chance edits below their target.
    d.clickStepCell(36, 1, shift);
    depth = d.undoDepth();
    // Calls the slider's handlers in the order of a real drag. The value is set without
    // notification so that onValueChange runs once, by hand, and the whole drag should make one
    // undo step.
    e.velocitySlider.onDragStart();
    e.velocitySlider.setValue(103, juce::dontSendNotification);
    e.velocitySlider.onValueChange();
    e.velocitySlider.onDragEnd();
    Note s103 = S;
    s103.velocity = 103;
    expect(d.undoDepth() == depth + 1 && d.pattern()->notes == std::vector<Note>{s103} && !partTrack().notes.empty()
               && partTrack().notes.front().pitch == 48,
           "A transposed shared row velocity edit changed pitch, expression or event ownership.");

    // Taken after the velocity edit and before the chance edits, so the two undos below must
    // return to velocity 103 and not to the original 70.
    const Song copy124 = d.song();
    depth = d.undoDepth();
    // Zero percent keeps the note with probability 0 instead of deleting it, so the hit can still
    // be selected and raised again by the next call.
    e.applySelectedHitChance(0);
    Note silent = s103;
    silent.probability = 0.0f;
    expect(d.undoDepth() == depth + 1 && d.pattern()->notes == std::vector<Note>{silent}
               && partTrack().notes.front().pitch == 48 && partTrack().notes.front().probability == 0.0f,
           "Hit chance edited the sounding pitch instead of the shared child's source note.");
    e.applySelectedHitChance(100);
    Note full = s103;
    // 100 percent gives 1.0, not the 0.4 the swung note started with; going back to 0.4 is left to
    // undo.
    full.probability = 1.0f;
    expect(d.undoDepth() == depth + 2 && d.pattern()->notes == std::vector<Note>{full}
               && partTrack().notes.front().pitch == 48 && partTrack().notes.front().probability == 1.0f,
           "Hit chance failed to restore a silent shared drum note to full probability.");
    d.undo();
    d.undo();
    d.sync();
    expect(d.song() == copy124, "Undo failed to restore shared-kit metadata after chance edits.");
    // The button is searched for again because the edits and undos since the first lookup may have
    // rebuilt the row.
    mute = d.findStepRowButton(36, "M");
    expect(mute != nullptr, "The transposed shared row disappeared after editing.");
    mute->onClick();
    d.sync();
    const Track* owner = trackWithId(d.song(), ownerId);
    // A missing entry counts as a default StepRow, so an unset row 36 passes. The lambda
    // dereferences owner, so the null test in the check below has to stay in front of it.
    const auto ownRow = [&](int pitch) {
        const auto it = owner->stepRows.find(pitch);
        return it == owner->stepRows.end() ? StepRow{} : it->second;
    };
    expect(owner != nullptr && ownRow(48).muted && ownRow(36) == StepRow{} && partTrack().stepRows.empty(),
           "Shared row mute wrote source-pitch state instead of the owner's sounding pad.");
}

// A 3/4 bar is 2880 ticks, or 12 steps of 240. The 6/8 bar that starts there gets only 120 ticks
// before the pattern ends at 3000, so it shows a single cut-off column. The song is returned
// unexpanded.
Song threeFourFixture(const Song& U)
{
    Song song = U;
    MidiPattern& pattern = song.patterns.front();
    pattern.lengthTicks = 3000;
    pattern.meters = {MeterPoint{0, 3, 4, {}}, MeterPoint{2880, 6, 8, {3, 3}}};
    pattern.notes = {swungNote()};
    pattern.controllers.clear();
    setClipLengths(song, 3000);
    return song;
}

void checkMetersAndOverview(StepsDriver& d, const Song& U)
{
    desktop::ChannelRack& e = d.e;
    const Song threeFour = expanded(threeFourFixture(U));
    d.openStepsFixture(threeFour);
    expect(e.stepColumnCount() == 12 && e.patternBars().size() == 2, "Steps displayed sixteen columns for a 3/4 bar.");
    e.nextBar.onClick();
    // Bar 1 must read its own 6/8 signature and show only the one column that its 120 ticks allow.
    expect(e.selectedBar() == 1 && e.stepColumnCount() == 1 && e.patternBars()[1].denominator == 8,
           "Steps dropped a partial 6/8 bar or invented full-width cells.");
    e.previousBar.onClick();
    expect(e.selectedBar() == 0 && e.stepColumnCount() == 12, "Steps previous-bar navigation lost local meter timing.");

    Song dense = eightBarVariant(baseStepsFixture());
    // A 16/4 bar lasts 15360 ticks, so 64 of them make the 983040 used for the pattern, the
    // arrangement and the clips.
    dense.patterns.front().meters = {MeterPoint{0, 16, 4, {}}};
    dense.patterns.front().lengthTicks = 983040;
    dense.patterns.front().notes.clear();
    dense.explicitLengthTicks = 983040;
    setClipLengths(dense, 983040);
    d.openStepsFixture(expanded(dense));
    // The overview assertions below depend on this view choice: all 64 bars must fit with no
    // scrolling and no scrollbar.
    d.chooseView(1000, false);
    {
        const auto grid = e.gridArea();
        const auto last = e.stepBounds(0, e.stepColumnCount() - 1);
        expect(e.horizontalScroll() == 0 && !e.horizontalBar.isVisible()
                   && last.getCentreX() <= static_cast<float>(grid.getRight()),
               "Overview failed to fit all 64 bars in a longer time signature.");
        d.writeStepsReviewImage("steps-overview64.png");
        // With 64 bars across the grid, width / 128 is half a bar, so the point lies near the
        // middle of the last bar. std::max keeps it at least one pixel inside on a very narrow
        // grid.
        const juce::Point<float> at(static_cast<float>(grid.getRight() - std::max(1, grid.getWidth() / 128)),
                                    static_cast<float>(grid.getY() + e.rowHeight() / 2));
        d.mouseDown(at);
        d.mouseUp(at, at);
        // The click must only navigate: it opens bar index 63 in a one-bar view and leaves the
        // undo history empty.
        expect(e.selectedBar() == 63 && e.viewRange() == 1 && !e.isOverview() && d.undoDepth() == 0,
               "Dense 64-bar Overview opened the wrong bar or edited music.");
    }
}

// Works through an empty 64-bar pattern, 64 × 3840 = 245760 ticks, from viewing to editing,
// scrolling and keyboard entry. It then opens two mixed-meter songs, where columns no longer fall
// on a regular 16-per-bar grid.
void checkLongRanges(StepsDriver& d, const Song& U)
{
    desktop::ChannelRack& e = d.e;
    Song sixtyFour = U;
    sixtyFour.patterns.front().lengthTicks = 245760;
    sixtyFour.patterns.front().notes.clear();
    sixtyFour.patterns.front().controllers.clear();
    sixtyFour.arrangementBars = 64;
    sixtyFour.explicitLengthTicks = 245760;
    setClipLengths(sixtyFour, 245760);
    expandPatterns(sixtyFour);
    checkProjectSerializable(sixtyFour);
    d.openStepsFixture(sixtyFour);
    // The reference copy comes from the session after opening, so later comparisons measure what
    // the editor changed and not what opening did.
    const Song Z = d.song();
    for (int n : {1, 2, 4, 8, 16, 32, 64}) {
        d.chooseView(n, false);
        expect(e.stepColumnCount() == 16 * n && d.song() == Z && d.undoDepth() == 0,
               "Viewing multiple bars changed music or omitted source columns.");
        // For n = 64 the last column is 1023 at tick 245520, and adding its 240 ticks gives
        // 245760, the exact end of the range.
        const int last = e.stepColumnCount() - 1;
        const auto centre = d.stepCellCentre(36, last);
        expect(e.gridArea().toFloat().contains(centre) && e.stepColumns().back().tick + 240 == n * 3840LL,
               "The last visible bar cannot be reached at its exact tick.");
    }
    // Column 1023 falls in bar 1023 / 16 = 63 and starts at 1023 × 240 = 245520.
    d.clickStepCell(36, 1023);
    expect(e.selectedBar() == 63 && d.hitAt(36, 245520) && d.undoDepth() == 1,
           "Clicking bar 64 wrote to another bar or changed multiple steps.");

    // At this width the 1024 columns cannot all be shown, which gives the scroll checks below an
    // offset to move away from.
    e.setSize(320, 350);
    d.stepCellCentre(36, 1023);
    const Song X = d.song();
    const std::size_t depth = d.undoDepth();
    // Both actions are fetched before the scroll and called after it, like a menu left open while
    // the view moves underneath. Each has to notice the changed view, leave the song and undo
    // history alone, and ask to be reopened.
    auto A = e.selectedHitChanceAction();
    auto L = e.patternLengthAction();
    expect(A && L && e.horizontalScroll() >= 1,
           "The narrow 64-bar fixture did not expose retained scrollable menu actions.");
    const int scrolled = e.horizontalScroll();
    // Moves by one column only, so even the smallest viewport change must make the retained
    // actions refuse.
    e.moveHorizontalScroll(scrolled - 1);
    expect(e.horizontalScroll() != scrolled && e.viewRange() == 64,
           "The Steps scrollbar did not move within the retained visible bar range.");
    L(64);
    expect(d.song() == X && d.undoDepth() == depth && d.feedback().contains("Reopen Length"),
           "A retained Length action ignored a horizontal viewport change.");
    A(25);
    expect(d.song() == X && d.undoDepth() == depth && d.feedback().contains("Reopen Hit chance"),
           "A retained Hit chance action edited a note after horizontal scrolling.");
    // Restores the wider editor before the keyboard and mixed-meter checks that follow.
    e.setSize(600, 350);
    d.undo();
    d.sync();
    expect(d.song() == Z, "Undo failed after editing the last of 64 visible bars.");
    d.chooseView(4, false);
    // Bar 1 starts at tick 3840, so Return must enter its hit there and not at the start of the
    // four-bar view.
    e.selectBar(1, true);
    expect(d.pressStepsKey(juce::KeyPress::returnKey) && d.hitAt(36, 3840),
           "Keyboard entry ignored the selected bar in a multi-bar view.");
    // Column 15 is the last step of bar 0; one step right reaches column 16, which must also move
    // the selected bar to 1.
    d.clickStepCell(36, 15, shift);
    d.pressStepsKey(juce::KeyPress::rightKey);
    expect(e.selectedBar() == 1 && e.selectedColumn() == 16, "Keyboard navigation did not update the active edit bar.");

    // Mixed signatures.
    d.openStepsFixture(expanded(threeFourFixture(U)));
    d.chooseView(2, false);
    // Twelve columns from the 3/4 bar plus one from the cut-off 6/8 bar make 13, and the last
    // starts at 12 × 240 = 2880.
    expect(e.stepColumnCount() == 13 && e.stepColumns()[12].tick == 2880,
           "Multi-bar view lost a mixed signature or partial final bar.");
    Song boundary = U;
    // The 3/4 meter begins 60 ticks into the second 4/4 bar. That bar shrinks to one column, 16,
    // covering 3840 to 3900, and column 17 starts on the new meter.
    boundary.patterns.front().meters = {MeterPoint{0, 4, 4, {}}, MeterPoint{3900, 3, 4, {}}};
    Note kept;
    kept.startTick = 3900;
    kept.lengthTicks = 240;
    kept.pitch = 36;
    kept.velocity = 96;
    kept.id = "meter-boundary-note";
    kept.chanceSeed = 5678;
    boundary.patterns.front().notes = {kept};
    boundary.patterns.front().controllers.clear();
    d.openStepsFixture(expanded(boundary));
    d.chooseView(4, false);
    expect(e.stepColumnCount() > 17 && e.stepColumns()[16].tick == 3840 && e.stepColumns()[17].tick == 3900,
           "The mixed-meter view shifted its local grid.");
    // The clicked cell is only 60 ticks wide and ends exactly where the kept note starts. The
    // click must add a second note without taking the kept one for its own or altering it.
    d.clickStepCell(36, 16);
    bool found = false;
    for (const Note& note : d.pattern()->notes)
        found = found || note == kept;
    if (!(d.pattern()->notes.size() == 2 && found))
        throw std::runtime_error("Partial-bar click failed: notes=" + std::to_string(d.pattern()->notes.size())
                                 + "; page=" + std::to_string(e.selectedBar()) + "; selected step="
                                 + std::to_string(e.selectedColumn()) + "; " + d.w.statusText().toStdString());
}

// Grows a one-bar pattern twice. The first growth would run into a locked section and must be
// refused as a whole; the second has free room and must extend the pattern, clip and arrangement
// in a single undo step.
void checkLockedSection(StepsDriver& d)
{
    desktop::ChannelRack& e = d.e;
    Song song = makeBlankSong("Steps length lock checks", Song{}.settings);
    Note hit;
    hit.startTick = 0;
    hit.lengthTicks = 240;
    hit.pitch = 36;
    hit.velocity = 100;
    song.patterns.front().lengthTicks = 3840;
    song.patterns.front().notes = {hit};
    song.tracks.front().midiClips.front().lengthTicks = 3840;
    song.loopRange = TimelineLoopRange{0, 3840};
    Section section;
    section.id = "later-locked";
    section.name = "Protected later section";
    section.kind = 1;
    // Bars count from 0 here, so the section covers ticks 3840 to 7680, right after the one-bar
    // clip.
    section.startBar = 1;
    section.barCount = 1;
    section.energy = 0.6f;
    section.locked = true;
    section.anchorStartTick = -1;
    song.sections = {section};
    expandPatterns(song);
    checkProjectSerializable(song);
    d.openStepsFixture(song);

    // Reads the open pattern at the time of the call, so it serves both fixtures. It works on a
    // resized copy and adds a hit at 3840, the first tick past the old end, leaving the change for
    // applyPattern to make.
    const auto grown = [&](std::int64_t length) {
        MidiPattern p = resizePattern(*d.pattern(), length);
        Note added = hit;
        added.startTick = 3840;
        p.notes.push_back(added);
        return p;
    };
    {
        // 34560 ticks are nine bars, so the longer clip would pass through the locked bar.
        const MidiPattern P = grown(34560);
        const Song before = d.song();
        const std::size_t depth = d.undoDepth();
        e.applyPattern(P, d.w.session().beginEdit(), true, "Edit steps");
        expect(d.song() == before && d.undoDepth() == depth
                   && d.w.statusText().toLowerCase().contains("locked section"),
               "Steps length extension entered a locked section or retained partial source/timeline changes.");
    }
    {
        bool dismissed = false;
        // Subtracting unsigned millisecond counts still gives the elapsed time when the counter
        // wraps, so the two-second limit holds.
        const std::uint32_t start = juce::Time::getMillisecondCounter();
        auto* modal = juce::ModalComponentManager::getInstance();
        for (;;) {
            // The error box appears and closes through the message loop, so messages are pumped in
            // 10 ms slices; a plain sleep would leave it pending.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
            // Counts down because closing a box can remove it from the list, which would shift the
            // boxes at higher indices.
            for (int i = modal->getNumModalComponents() - 1; i >= 0; --i)
                if (auto* box = dynamic_cast<juce::AlertWindow*>(modal->getModalComponent(i));
                    box != nullptr && box->getName() == "Velmora") {
                    box->exitModalState(0);
                    dismissed = true;
                }
            // Stops once a box was dismissed and no modal component is left, or after two seconds.
            // The check that follows tells the two apart, so a missing dialog fails instead of
            // hanging.
            if ((dismissed && modal->getNumModalComponents() == 0)
                || juce::Time::getMillisecondCounter() - start >= 2000)
                break;
        }
        expect(dismissed && modalCount() == 0,
               "The expected locked-section error did not complete its asynchronous dialog lifecycle.");
    }

    // The local song still has its one-bar pattern, as edits go to the session's copy. With the
    // section gone and the arrangement set to one bar, growing to 7680 has to lengthen the
    // arrangement too.
    song.sections.clear();
    song.arrangementBars = 1;
    d.openStepsFixture(song);
    const Song S1 = d.song();
    e.applyPattern(grown(7680), d.w.session().beginEdit(), true, "Edit steps");
    const Track* track = d.w.selectedTrack();
    expect(d.song().lengthTicks() == 7680 && track != nullptr && !track->midiClips.empty()
               && track->midiClips.front().lengthTicks == 7680 && track->notes.size() == 2 && d.undoDepth() == 1,
           "Steps source growth did not extend its arrangement and selected placement atomically.");
    d.undo();
    d.sync();
    // A single undo has to bring back the pattern, clip and arrangement lengths together, which
    // comparing the whole song covers.
    expect(d.song() == S1, "Undo did not restore source, placement and arrangement bounds together.");
}

// Setting the state without notification and then calling onClick runs the handler once and at
// once, as a user's click would.
void setUsedSounds(desktop::ChannelRack& e, bool on)
{
    e.usedSounds.setToggleState(on, juce::dontSendNotification);
    e.usedSounds.onClick();
}

// Checks that the filter lists only pitches found in the pattern, then removes the last hit so
// that no rows remain. In that state editing keys must do nothing, undo and redo must move in and
// out of it, and switching the filter off must make drawing possible again.
void checkUsedSounds(StepsDriver& d, const Song& U)
{
    desktop::ChannelRack& e = d.e;
    d.openStepsFixture(U);
    setUsedSounds(e, true);
    // The base song's swung, locked and second-bar hits give exactly these three pitches, in
    // ascending order.
    expect(e.rowPitches() == std::vector<int>{36, 38, 42}, "Used sounds omitted or invented pattern pitches.");
    setUsedSounds(e, false);
    expect(e.rowPitches().size() >= 16, "Turning Used sounds off did not restore unused drum rows.");

    Song last = U;
    Note hit;
    hit.startTick = 0;
    hit.lengthTicks = 240;
    hit.pitch = 36;
    hit.velocity = 100;
    last.patterns.front().notes = {hit};
    d.openStepsFixture(expanded(last));
    setUsedSounds(e, true);
    const Song W = d.song();
    // Remembered to show that the same clip stays selected while its pattern is emptied, undone,
    // redone and drawn into again.
    const std::string clipId = d.w.selection().primaryClipId;
    expect(e.rowPitches() == std::vector<int>{36}, "The last-used-sound fixture did not isolate its single drum row.");

    // Removes the only hit. The pattern's controller events have no row in this view, so the check
    // compares them explicitly to catch their loss.
    d.clickStepCell(36, 0);
    waitForStepsCallbacks();
    const Song Y = d.song();
    const std::size_t depth = d.undoDepth();
    expect(e.editedPattern() != nullptr && e.editedPattern()->notes.empty() && e.rowPitches().empty()
               && e.cellMap().noteIndex.empty() && !e.hasGestureInProgress()
               && e.editedPattern()->controllers == W.patterns.front().controllers
               && d.w.selection().primaryClipId == clipId,
           "Removing the last used hit lost its controllers, source or timeline placement.");
    // With no rows the editor still has to report these keys as handled. A key it passed on could
    // reach the workspace and delete the selected clip.
    for (int key : {juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey, juce::KeyPress::returnKey}) {
        expect(d.pressStepsKey(key), "An empty Used sounds grid did not safely consume an editing key.");
        waitForStepsCallbacks();
        expect(d.song() == Y && d.undoDepth() == depth && d.w.selection().primaryClipId == clipId,
               "An empty Used sounds editing key deleted the timeline clip or changed hidden content.");
    }
    d.undo();
    d.sync();
    expect(d.song() == W && e.rowPitches() == std::vector<int>{36},
           "Undo did not restore the final used sound and its complete project.");
    d.redo();
    d.sync();
    expect(d.song() == Y && e.rowPitches().empty(), "Redo did not restore the empty Used sounds filter.");
    setUsedSounds(e, false);
    expect(e.rowPitches().size() >= 16, "An empty Used sounds filter could not restore the available drum rows.");
    // Column 3 starts at 3 × 240 = 720. The redo above left the history at depth, so this hit
    // makes it depth + 1.
    d.clickStepCell(42, 3);
    waitForStepsCallbacks();
    expect(d.hitAt(42, 720) && d.w.selection().primaryClipId == clipId && d.undoDepth() == depth + 1,
           "Turning off an empty Used sounds filter did not permit a new hi-hat on the original source.");
    // One undo takes back the new hi-hat and the other restores the removed kick, which leads back
    // to W.
    for (int i = 0; i < 2; ++i) {
        d.undo();
        d.sync();
    }
    expect(d.song() == W, "Undo after recovering an empty Used sounds filter lost the original beat.");
}

void checkLayouts(StepsDriver& d, const Song& U)
{
    desktop::ChannelRack& e = d.e;
    d.openStepsFixture(U);
    for (int width : {600, 708, 772}) {
        e.setSize(width, 192);
        d.sync();
        requireCompactStepsLayout(d);
        for (juce::Button* button :
             {static_cast<juce::Button*>(&e.copyBar), static_cast<juce::Button*>(&e.pasteBar),
              static_cast<juce::Button*>(&e.duplicateBar), static_cast<juce::Button*>(&e.clearBar),
              static_cast<juce::Button*>(&e.lengthButton), static_cast<juce::Button*>(&e.focusButton)}) {
            // Hit-testing the centre of each button catches a sibling drawn over it, which the
            // bounds checks in requireCompactStepsLayout would not notice between two controls.
            const auto centre =
                e.getLocalPoint(button, juce::Point<int>(button->getWidth() / 2, button->getHeight() / 2));
            expect(e.getComponentAt(centre) == button, "A compact Steps bar action has a covered pointer target.");
        }
    }
    for (const auto size : {juce::Point<int>(960, 600), juce::Point<int>(1024, 640)}) {
        d.w.setSize(size.x, size.y);
        d.w.arrangeLayout(0);
        d.w.setActivePanel(5);
        d.w.resized();
        d.sync();
        requireCompactStepsLayout(d);
        // Called twice per size, first to enter the focus layout and then to leave it, so the next
        // size starts from the split view. The callbacks are waited for because part of the switch
        // may be deferred.
        e.focusButton.onClick();
        waitForStepsCallbacks();
        d.sync();
        expect(e.isFocusLayout() && d.w.editorLayoutFlags().focusedEditor && !d.w.editorLayoutFlags().browserVisible,
               "Focus Steps did not make the editor use the workspace.");
        requireCompactStepsLayout(d);
        e.focusButton.onClick();
        waitForStepsCallbacks();
        d.sync();
        expect(!e.isFocusLayout() && !d.w.editorLayoutFlags().focusedEditor,
               "Steps Split view did not return to the timeline.");
    }
    e.setSize(600, 350);
    d.sync();
    requireCompactStepsLayout(d);
    e.compact.setToggleState(false, juce::dontSendNotification);
    e.compact.onClick();
    requireCompactStepsLayout(d);
    expect(e.rowHeight() >= 38, "Expanded Steps rows did not gain readable height.");
    e.compact.setToggleState(true, juce::dontSendNotification);
    e.compact.onClick();
    requireCompactStepsLayout(d);
    // Combines the lowest height used here with the taller expanded rows, where the grid and lane
    // have the least room. Compact rows stay switched off afterwards.
    e.setSize(600, 190);
    e.compact.setToggleState(false, juce::dontSendNotification);
    e.compact.onClick();
    requireCompactStepsLayout(d);
}

// Gives the editor three states it cannot edit: an audio track, no selected track, and a valid
// pattern with too many bars to show. In each one the controls must be disabled and the song must
// stay equal to the one opened.
void checkRefusedTracks(StepsDriver& d, const Song& U)
{
    desktop::ChannelRack& e = d.e;
    Song audio = U;
    const int audioIndex = addAudioTrack(audio, "Recorded audio");
    d.w.session().open(audio, std::nullopt, false, nullptr, nullptr);
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = audioIndex;
    d.w.select(selection);
    d.w.refresh();
    d.sync();
    expect(e.editedPattern() == nullptr && e.rowPitches().empty() && !e.renameButton.isEnabled()
               && !e.soundButton.isEnabled() && !e.copyBar.isEnabled() && !e.pasteBar.isEnabled()
               && !e.lengthButton.isEnabled(),
           "An audio track exposed MIDI Steps edit or row-name controls.");
    const Song opened = d.song();
    // Calling onClick directly bypasses the disabled button, so the handler itself has to turn
    // down an audio track.
    e.renameButton.onClick();
    expect(d.song() == opened && d.undoDepth() == 0 && modalCount() == 0,
           "A stale Rename row callback opened a MIDI dialog or edited an audio track.");
    // An index of -1 stands for no selected track; the handler must cope with it without looking
    // up a track.
    selection.selectedTrackIndex = -1;
    d.w.select(selection);
    d.w.refresh();
    d.sync();
    e.renameButton.onClick();
    expect(!e.renameButton.isEnabled() && !e.soundButton.isEnabled() && d.song() == opened && modalCount() == 0,
           "Steps row actions were unsafe without a selected track.");

    Song veryLong = U;
    veryLong.patterns.front().lengthTicks = 600000;
    // A 1/32 bar lasts 3840 / 32 = 120 ticks, so 600000 ticks hold 5000 bars.
    veryLong.patterns.front().meters = {MeterPoint{0, 1, 32, {}}};
    // At 3840 ticks a bar, 157 is the first count that covers the pattern: 156 bars end at 599040
    // and 157 at 602880.
    veryLong.arrangementBars = 157;
    veryLong.explicitLengthTicks = 600000;
    setClipLengths(veryLong, 600000);
    expandPatterns(veryLong);
    // Shows that the song passes the project size check, so a refusal comes from the editor's own
    // limits.
    checkProjectSerializable(veryLong);
    d.w.session().open(veryLong, std::nullopt, false, nullptr, nullptr);
    selection.selectedTrackIndex = 0;
    d.w.select(selection);
    d.w.refresh();
    // The workspace shows no pattern without a placement, so the check names the one
    // that plays the very long pattern.
    d.w.selectTimelineClip(0, veryLong.tracks.front().midiClips.front().id, false);
    d.sync();
    // The editor must explain the block and list no bars, while the session still holds the song
    // exactly as opened.
    expect(d.song() == veryLong && e.blockingText().isNotEmpty() && e.patternBars().empty() && !e.canEditPattern()
               && !e.copyBar.isEnabled(),
           "A very long valid pattern interrupted refresh, lost musical data, or enabled invalid Steps edits.");
    // With no bars there is no column to move to, so the keys must be consumed without navigating
    // or editing.
    for (int key : {juce::KeyPress::leftKey, juce::KeyPress::rightKey, juce::KeyPress::homeKey, juce::KeyPress::endKey,
                    juce::KeyPress::returnKey, juce::KeyPress::deleteKey})
        expect(d.pressStepsKey(key) && d.song() == veryLong,
               "Unavailable Steps grid accepted an edit or unsafe keyboard navigation.");
}

} // namespace

// Runs the checks in order on one driver, and each opens its own song. The unlocked copy is made
// once and passed by const reference, so a check that needs a variation copies it first. Editor
// and workspace settings can carry over: checkLayouts resizes the workspace and leaves compact
// rows off for checkRefusedTracks.
void checkRangesFiltersAndLayouts(StepsDriver& d, const Song& base)
{
    const Song U = unlockedFixture(base);
    checkSharedDrumPart(d);
    checkMetersAndOverview(d, U);
    checkLongRanges(d, U);
    checkLockedSection(d);
    checkUsedSounds(d, U);
    checkLayouts(d, U);
    checkRefusedTracks(d, U);
}

} // namespace velmora::selfchecks::steps
