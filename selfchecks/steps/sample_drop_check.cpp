// The sample drop check's fixtures and phases, in order: claims, drops without a
// captured destination, the drop target under the row, one loaded pad with Undo and
// Redo, refused drops, stale and redirected imports, kits that refuse samples, and the
// Browser's kit buttons.

#include "selfchecks/steps/sample_drop_check.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include <juce_audio_formats/juce_audio_formats.h>

#include "desktop/panels/browser/browser.h"
#include "desktop/steps/sample_drop_target.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "plugins/factory_sound_states.h"
#include "selfchecks/steps/sample_drop_support.h"
#include "selfchecks/workspace/harness.h"
#include "storage/media/audio_asset.h"

namespace velmora::selfchecks {

namespace {

using desktop::ChannelRack;
using desktop::Workspace;

void expect(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

// Two tracks are needed so that a check can tell a drop on the right kit from one that followed a
// changed selection. The second is a copy of the first with its own track and clip ids, because
// the selection names clips by id. As in the other song builders here, expandPatterns() comes
// last, after the edits it has to take into account.
Song baseSong()
{
    Song song = makeBlankSong("Steps sample drops", SongSettings{});
    Track other = song.tracks.front();
    other.id = "other-sample-kit";
    other.name = "Other sample kit";
    if (!other.midiClips.empty())
        other.midiClips.front().id = "other-sample-clip";
    song.tracks.push_back(other);
    expandPatterns(song);
    return song;
}

// With the sampler gone the front track has no pads at all, so a drop on it has nothing to replace
// and must be refused.
Song synthKit(Song song)
{
    song.tracks.front().sampler.reset();
    song.tracks.front().instrument = factoryPresetState("drumsynth", "");
    expandPatterns(song);
    return song;
}

Song lockedKit(Song song)
{
    song.tracks.front().locked = true;
    expandPatterns(song);
    return song;
}

Note hatAtZero()
{
    Note hat;
    hat.startTick = 0;
    hat.lengthTicks = 240;
    hat.pitch = 42;
    hat.velocity = 100;
    return hat;
}

// The hat goes into the pattern while the transposition goes on the clip, so the row shown and the
// pad heard differ: with 2 semitones, source note 42 sounds as 44.
Song transposed(Song song, int semitones)
{
    song.patterns.front().notes.push_back(hatAtZero());
    song.tracks.front().midiClips.front().transpose = semitones;
    expandPatterns(song);
    return song;
}

// The copy is changed only in id, start and transposition, so it remains a placement of the same
// pattern. It starts at tick 15,360, four bars of 3,840 ticks after zero, and leaves the first
// placement untransposed.
Song linkedPlacement(Song song)
{
    song.patterns.front().notes.push_back(hatAtZero());
    MidiClip copy = song.tracks.front().midiClips.front();
    copy.id = "transposed-linked-placement";
    copy.startTick = 15'360;
    copy.transpose = 2;
    song.tracks.front().midiClips.push_back(copy);
    expandPatterns(song);
    return song;
}

// Bars, explicit length, loop and clips are all cut to two bars (2 x 3,840 = 7,680 ticks) so that
// they agree with each other. The patterns keep their own lengths.
Song shortSong(Song synth)
{
    synth.arrangementBars = 2;
    synth.explicitLengthTicks = 7680;
    synth.loopRange = TimelineLoopRange{0, 7680};
    for (Track& track : synth.tracks)
        for (MidiClip& clip : track.midiClips)
            clip.lengthTicks = 7680;
    expandPatterns(synth);
    return synth;
}

// The result points into the track's own sampler, so it must not outlive that track or a change to
// its pads. It is null both for a track without a sampler and for a note without a pad; callers
// test it before reading the source.
const SamplerPad* padFor(const Track& track, int note)
{
    if (!track.sampler.has_value())
        return nullptr;
    for (const SamplerPad& pad : track.sampler->pads)
        if (pad.note == note)
            return &pad;
    return nullptr;
}

// The check's own workspace, and the files it drops; all go when it ends.
struct DropFixture {
    DropFixture()
    {
        workspace = std::make_unique<Workspace>(true);
        workspace->stopRefreshTimer();
        workspace->showStartPage(false);
        workspace->setSize(960, 640);
        useApplicationMenus(*workspace); // Undo and Redo go through the main menu's commands
    }
    // Members are destroyed in reverse order, which would delete the temporary files before the
    // workspace. Resetting the workspace here ends it while those files still exist, and the
    // engine is unloaded first because it belongs to the workspace. This also runs when a failed
    // expectation unwinds.
    ~DropFixture()
    {
        if (workspace != nullptr)
            workspace->arrangementEngine().unload();
        workspace.reset();
    }

    void writeFiles()
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::OutputStream> stream = wav.getFile().createOutputStream();
        expect(stream != nullptr, "Could not write the dropped WAV fixture.");
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), 8000.0, 1, 16, {}, 0));
        expect(writer != nullptr, "Could not create the dropped WAV fixture.");
        // The writer owns the stream once it has been created, so the unique_ptr must let go or
        // the stream would be deleted twice. If no writer was created, the throw above leaves the
        // stream with the unique_ptr, which frees it.
        stream.release();
        // One second of mono sound: 8,000 frames at 8,000 Hz. The frame count and rate are
        // compared with the loaded pad later, so changing either here means changing those
        // expectations too.
        juce::AudioBuffer<float> buffer(1, 8000);
        for (int i = 0; i < 8000; ++i)
            buffer.setSample(0, i, 0.2f * std::sin(0.13f * static_cast<float>(i)));
        expect(writer->writeFromAudioSampleBuffer(buffer, 0, 8000), "Could not write the dropped WAV fixture.");
        // Destroying the writer completes the WAV header and closes the file; the bytes kept below
        // must be those of the finished file.
        writer.reset();
        expect(text.getFile().replaceWithText("not an audio file")
                   && corrupt.getFile().replaceWithText("not a valid WAV"),
               "Could not write the rejected drop fixtures.");
        expect(wav.getFile().loadFileAsData(originalBytes) && originalBytes.getSize() > 0,
               "Could not retain original WAV bytes.");
    }

    Workspace& w() { return *workspace; }
    ChannelRack& r() { return workspace->stepsEditor(); }
    const Song& song() { return workspace->session().document(); }
    std::size_t undoCount() { return workspace->session().undoCount(); }
    // More than one copy repeats the same path, which is enough to make a drop of several files.
    juce::StringArray files(const juce::TemporaryFile& file, int copies = 1)
    {
        juce::StringArray list;
        for (int i = 0; i < copies; ++i)
            list.add(file.getFile().getFullPathName());
        return list;
    }

    // Keeps a copy of the installed song as the reference for unchanged(). A phase that expects an
    // untouched project therefore has to load first.
    void load(const Song& song)
    {
        installSampleDropSong(w(), song);
        loaded = song;
    }
    // Comparing the song alone would miss an edit that changed nothing but still added an Undo
    // step, so the history must be empty as well.
    bool unchanged() { return song() == loaded && undoCount() == 0; }

    juce::Point<int> dropPoint(int pitch) { return desktop::resolveSampleDropPad(r(), pitch, false); }
    // The drag must enter before the drop, because entering is what captures the destination row.
    // Both use one point resolved just beforehand, since scrolling or a new layout can move the
    // row. The wait lets the import finish, so callers can check the result at once.
    void dragAndDrop(const juce::StringArray& list, int pitch)
    {
        const auto point = dropPoint(pitch);
        r().fileDragEnter(list, point.x, point.y);
        r().filesDropped(list, point.x, point.y);
        waitForDroppedSample(w());
    }
    // Undo (2001) and Redo (2002) as the main menu gives them.
    void command(int id)
    {
        w().performMainMenuCommand(id);
        waitForDroppedSample(w());
    }

    std::unique_ptr<Workspace> workspace;
    juce::TemporaryFile wav{".wav"}, text{".txt"}, corrupt{".wav"};
    juce::MemoryBlock originalBytes;
    Song loaded;
};

// Starts at the deepest component under the point and climbs to the first one that wants the
// files, which is how JUCE finds a drop target. True only if that one is the editor itself. When
// the editor does not want them the climb goes on to its parents, so a workspace that accepts the
// files gives false.
bool routesToEditor(ChannelRack& r, const juce::StringArray& files, juce::Point<int> point)
{
    juce::Component* at = r.getComponentAt(point);
    for (juce::Component* c = at; c != nullptr; c = c->getParentComponent())
        if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*>(c);
            target != nullptr && target->isInterestedInFileDrag(files))
            return c == &r;
    return false;
}

// Focuses a row the way a press on its strip does.
void focusRow(ChannelRack& r, int pitch)
{
    for (juce::Component* child : r.getChildren())
        if (auto* strip = dynamic_cast<ChannelRack::RowControls*>(child); strip != nullptr && strip->pitch == pitch) {
            // Close to the left edge of the strip and halfway down it, in the strip's own
            // coordinates.
            const juce::Point<float> centre(4.0f, static_cast<float>(strip->getHeight()) / 2.0f);
            strip->mouseDown(syntheticMouseEvent(*strip, centre, centre,
                                                 juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
            strip->mouseUp(syntheticMouseEvent(*strip, centre, centre, {}));
            break;
        }
    // Also fails when no strip shows this pitch, unless that row was already the selected one.
    expect(r.selectedPitch() == pitch, "A drop without a captured visible destination loaded a sample.");
}

void padDropPhases(DropFixture& f, const Song& l)
{
    auto& r = f.r();
    f.load(l);
    expect(r.isInterestedInFileDrag(f.files(f.wav)), "Steps did not claim an audio-file drop.");
    expect(!r.isInterestedInFileDrag(f.files(f.text)), "Steps claimed an unrelated unsupported file.");

    // A drop that no drag announced has no captured row, whatever row has the focus.
    focusRow(r, 36);
    // The point lies on row 46 while row 36 has the focus, so a fallback to either the row under
    // the pointer or the selected row would load a pad and be noticed.
    const auto header = desktop::resolveSampleDropPad(r, 46, true);
    r.filesDropped(f.files(f.wav), header.x, header.y);
    expect(f.unchanged() && !f.w().isJobRunning(), "A drop without a captured visible destination loaded a sample.");

    const auto again = desktop::resolveSampleDropPad(r, 46, true);
    // Three places along the same row, one in the label area, one near its right end and one in
    // the grid, because different child components can lie under each of them.
    for (const int x : {20, r.labelWidth() - 80, r.gridArea().getX() + 20})
        expect(routesToEditor(r, f.files(f.wav), {x, again.y}),
               "A row, audition control or step grid routed audio drops to the arrangement importer.");

    // This time the drag is announced, so row 46 becomes the captured destination and the same
    // drop has to load.
    r.fileDragEnter(f.files(f.wav), again.x, again.y);
    expect(r.dropTarget() == 46, "The hovered drum row did not expose its drop destination.");
    r.filesDropped(f.files(f.wav), again.x, again.y);
    // Has to be read before the wait below, which lets the job finish.
    expect(f.w().isJobRunning(), "Dropping the WAV did not start the guarded asynchronous importer.");
    waitForDroppedSample(f.w());
    // A copy, since song() returns a reference to the live document and the Undo below would
    // change it. The Redo is compared with this state.
    const Song j = f.song();
    expect(f.w().editorMode == 5 && f.undoCount() == 1 && j.tracks.size() == l.tracks.size(),
           "A pad drop created a timeline track, left Steps, or used more than one Undo.");
    // A root note equal to the pad's own note and zero tune mean playback at native pitch; 8,000
    // frames at 8,000 Hz show that the file was not resampled on the way in.
    const SamplerPad* pad = padFor(j.tracks.front(), 46);
    expect(pad != nullptr && pad->source.asset != nullptr && audioAssetFrameCount(*pad->source.asset) == 8000
               && pad->source.asset->sampleRate == 8000 && pad->source.rootNote == 46 && pad->source.tune == 0.0f,
           "Dropping on a scrolled row did not load that exact pad at native pitch and rate.");
    // Equality is checked part by part because the first track is expected to differ, in pad 46.
    expect(j.tracks[1] == l.tracks[1] && j.patterns == l.patterns && j.tempos == l.tempos
               && j.arrangementBars == l.arrangementBars && j.explicitLengthTicks == l.explicitLengthTicks,
           "A pad drop changed another track, pattern, tempo or arrangement endpoint.");
    if (l.tracks.front().sampler.has_value())
        for (const SamplerPad& before : l.tracks.front().sampler->pads)
            if (before.note != 46) {
                // Looks pads up by note instead of by index, so their order in the sampler may
                // change without failing the check.
                const SamplerPad* after = padFor(j.tracks.front(), before.note);
                expect(after != nullptr && *after == before, "A row sample drop changed another drum pad.");
            }

    juce::MemoryBlock bytes;
    expect(f.wav.getFile().loadFileAsData(bytes) && bytes == f.originalBytes,
           "Loading a drum pad modified the original source audio file.");

    // Whole songs are compared, so anything the drop changed outside the pad would show up here if
    // Undo left it behind.
    f.command(2001);
    expect(f.song() == l, "Undo did not restore the whole drum kit before the file drop.");
    f.command(2002);
    expect(f.song() == j, "Redo did not restore the dropped sample and its media.");
}

void refusedDropPhases(DropFixture& f, const Song& l)
{
    auto& r = f.r();
    for (const auto& list : {f.files(f.wav, 2), f.files(f.text), f.files(f.corrupt)}) {
        // Reloads for each list, so that a drop wrongly accepted in one round cannot hide or cause
        // a failure in the next.
        f.load(l);
        f.dragAndDrop(list, 42);
        expect(f.unchanged(), "Multiple, unsupported or corrupt sample drops changed the project.");
    }

    f.load(l);
    {
        const auto point = f.dropPoint(42);
        // Keeps the x of a valid pad but takes y from the heading, so the drop misses only by its
        // height. Being refused, it leaves the song as loaded for the cancel case that follows.
        const int headingY = r.headerArea().getCentreY();
        r.fileDragEnter(f.files(f.wav), point.x, headingY);
        r.filesDropped(f.files(f.wav), point.x, headingY);
        expect(f.song() == l && !f.w().isJobRunning(), "Dropping on beat headings replaced a pad.");
    }

    {
        const auto point = f.dropPoint(42);
        r.fileDragEnter(f.files(f.wav), point.x, point.y);
        r.filesDropped(f.files(f.wav), point.x, point.y);
        // Cancels straight after the drop, before the wait gives the import a chance to deliver
        // its result.
        f.w().requestCancel();
        waitForDroppedSample(f.w());
        expect(f.unchanged(), "Cancelling a sample drop replaced the original kit.");
    }

    f.load(l);
    {
        const auto point = f.dropPoint(42);
        r.fileDragEnter(f.files(f.wav), point.x, point.y);
        r.filesDropped(f.files(f.wav), point.x, point.y);
        // Commits an edit of its own while the import is still under way. The import started from
        // the older song, so its result must be dropped. The comparison is with this newer song,
        // since unchanged() would fail on the edit itself.
        Song newer = f.song();
        newer.title += " changed while loading";
        auto& session = f.w().session();
        const auto edit = session.beginEdit();
        session.commit(newer, edit, "");
        waitForDroppedSample(f.w());
        expect(f.song() == newer && !f.w().statusLine().getText().startsWith("Loaded "),
               "A stale worker committed a sample over a newer project edit.");
    }

    f.load(l);
    {
        const auto point = f.dropPoint(42);
        r.fileDragEnter(f.files(f.wav), point.x, point.y);
        // The selection moves between entering and dropping, and sync() makes the editor show the
        // other track. The captured destination no longer matches, so neither track may receive
        // the sample.
        f.w().selectTimelineClip(1, "other-sample-clip", false);
        r.sync();
        r.filesDropped(f.files(f.wav), point.x, point.y);
        waitForDroppedSample(f.w());
        expect(f.unchanged(), "Changing tracks during a sample drag loaded its newly selected track.");
    }

    f.load(l);
    {
        const auto point = f.dropPoint(42);
        r.fileDragEnter(f.files(f.wav), point.x, point.y);
        // Scrolls while the pointer stays put, so the same point can now lie over another row than
        // the one captured on entering.
        r.scrollRowsTo(0);
        r.filesDropped(f.files(f.wav), point.x, point.y);
        waitForDroppedSample(f.w());
        expect(f.unchanged(), "A row mapping changed during drag and silently targeted a different pad.");
    }

    f.load(l);
    {
        const auto point = f.dropPoint(42);
        r.fileDragEnter(f.files(f.wav), point.x, point.y);
        r.filesDropped(f.files(f.wav), point.x, point.y);
        // Only the fields change, as a selection made while the import runs: no refresh.
        auto selection = f.w().selection();
        // Unlike the earlier selection change, this one comes after the drop was accepted, so it
        // tests the import's completion and not the drop itself.
        selection.selectedTrackIndex = 1;
        selection.primaryClipId = "other-sample-clip";
        f.w().setSelectionWithoutRefresh(selection);
        waitForDroppedSample(f.w());
        expect(f.song() == l, "Changing tracks during decode redirected a sample drop.");
    }
}

void protectedKitPhases(DropFixture& f, const Song& l, const Song& i)
{
    f.load(i);
    f.dragAndDrop(f.files(f.wav), 42);
    // A refusal must also tell the user what to do instead, so the status line is part of the
    // check.
    expect(f.unchanged() && f.w().statusLine().getText().contains("Add Sample Kit"),
           "Dropping on a synth kit replaced its entire instrument or gave no sample-kit guidance.");

    f.load(lockedKit(l));
    f.dragAndDrop(f.files(f.wav), 42);
    expect(f.unchanged(), "Dropping on a locked drum kit changed its samples.");

    // Both directions are tried, so a test for positive transposition alone would not pass.
    for (const int semitones : {-2, 2}) {
        f.load(transposed(l, semitones));
        f.dragAndDrop(f.files(f.wav), 42);
        expect(f.unchanged() && !f.w().isJobRunning() && f.w().statusLine().getText().contains("transposed"),
               "A transposed clip's source row replaced the wrong audible pad or changed notes/history.");
        // No placement selected: only Steps follows, so no refresh picks a clip again.
        auto selection = f.w().selection();
        selection.primaryClipId.clear();
        f.w().setSelectionWithoutRefresh(selection);
        // Brings the editor in line with the cleared clip id; the drop then falls to the track's
        // default placement, which is the same transposed clip.
        f.r().sync();
        f.dragAndDrop(f.files(f.wav), 42);
        expect(f.unchanged(), "A transposed default placement bypassed the pad-drop protection.");
    }

    const Song v = linkedPlacement(l);
    // The drop is allowed here: the placement being edited is untransposed, and a transposed one
    // elsewhere on the same pattern must not block it. Pad samples may change, but the pattern,
    // the placements and the expanded notes may not.
    f.load(v);
    f.dragAndDrop(f.files(f.wav), 42);
    expect(
        f.undoCount() == 1 && f.song().patterns == v.patterns
            && f.song().tracks.front().midiClips == v.tracks.front().midiClips
            && f.song().tracks.front().notes == v.tracks.front().notes,
        "An untransposed selected placement could not replace its explicit pad when another placement was transposed.");
    f.command(2001);
    expect(f.song() == v, "Undo a shared-pattern pad drop did not restore every source and placement.");
}

// Shared by the two buttons that add an instrument track. Relies on the new track being selected
// and on the song having been `i` before the click, as the pattern count must be exactly one
// higher. A single clip rules out overlapping ones, and 15,360 ticks is four bars.
void expectNewFourBarTrack(DropFixture& f, const Song& i, const char* sentence)
{
    const Track* track = f.w().selectedTrack();
    const MidiPattern* pattern = f.w().currentPattern();
    expect(track != nullptr && track->instrument.has_value() && track->midiClips.size() == 1 && pattern != nullptr
               && pattern->lengthTicks == 15'360 && f.song().patterns.size() == i.patterns.size() + 1,
           sentence);
}

// Each button is followed by an Undo that must give back `i`, so the next one starts from the same
// song. Only the last two kits are handled differently: one stays for the grid and image checks,
// and the short song is loaded afresh over it.
void kitButtonPhases(DropFixture& f, const Song& i)
{
    auto& r = f.r();
    auto& browser = f.w().browserPanel();
    f.load(i);
    // Leaves a step gesture open without committing it. Adding a kit now must be refused with a
    // message, and the gesture must still be pending afterwards.
    r.editStep(42, 0, false);
    expect(r.hasPendingEdit(), "Could not start a pending Steps edit before Add Sample Kit.");
    browser.addSampleDrumKit();
    waitForDroppedSample(f.w());
    expect(f.unchanged() && r.hasPendingEdit()
               && f.w().statusLine().getText().contains("Finish the current Steps edit"),
           "Add Sample Kit discarded a pending Steps gesture or added a track during an edit.");

    // With the gesture gone the same call has to succeed. An Undo count of 1 below also shows that
    // the refused attempt added no history.
    r.discardPendingEdits();
    browser.addSampleDrumKit();
    waitForDroppedSample(f.w());
    {
        const Song u = f.song();
        const Track* track = f.w().selectedTrack();
        expect(u.tracks.size() == i.tracks.size() + 1 && f.w().editorMode == 5 && f.undoCount() == 1 && track != nullptr
                   && track->sampler.has_value() && track->sampler->type == 1 && !track->instrument.has_value(),
               "Add Sample Kit did not create a separate editable sample kit in one Undo.");
        const MidiPattern* pattern = f.w().currentPattern();
        expect(u.patterns.size() == i.patterns.size() + 1 && track->midiClips.size() == 1
                   && track->midiClips.front().lengthTicks == 15'360 && pattern != nullptr
                   && pattern->lengthTicks == 15'360,
               "Add Sample Kit created overlapping clips or did not keep its four-bar source.");
        bool kept = true;
        // Walks the original tracks by index: the kit is expected after them, and the size check
        // above ensures that each index exists in the new song.
        for (std::size_t t = 0; t < i.tracks.size(); ++t)
            kept = kept && u.tracks[t] == i.tracks[t];
        expect(kept, "Add Sample Kit altered an existing instrument track.");
    }
    f.command(2001);
    expect(f.song() == i, "Undo Add Sample Kit did not restore the original song.");

    browser.add("drumsynth", "Drums");
    waitForDroppedSample(f.w());
    expectNewFourBarTrack(f, i, "Add Drums created overlapping empty clips or lost its four-bar source.");
    f.command(2001);
    expect(f.song() == i, "Undo Add Drums did not restore the original song.");

    // Goes through the visible button instead of calling the browser directly, so its wiring is
    // covered too. The handler is tested first because calling an empty std::function throws an
    // error that would not name the missing action.
    juce::TextButton* keys = findTextButton(browser, "Add Keys");
    expect(keys != nullptr && static_cast<bool>(keys->onClick), "The visible Browser Add Keys action is missing.");
    keys->onClick();
    waitForDroppedSample(f.w());
    expectNewFourBarTrack(f, i, "Add Keys created overlapping empty clips or lost its four-bar source.");
    f.command(2001);
    expect(f.song() == i, "Undo Add Keys did not restore the original song.");

    juce::TextButton* kit = findTextButton(browser, "Add Sample Kit");
    expect(kit != nullptr && kit->isVisible() && static_cast<bool>(kit->onClick),
           "The visible Browser Add Sample Kit action is missing.");
    kit->onClick();
    waitForDroppedSample(f.w());
    {
        const Track* track = f.w().selectedTrack();
        const MidiPattern* edited = r.editedPattern();
        const MidiPattern* current = f.w().currentPattern();
        // The editor and the workspace must agree on the pattern by id, and the grid needs rows,
        // columns and permission to edit, all without a further sync() from this check.
        expect(r.isViewCurrent() && edited != nullptr && current != nullptr && edited->id == current->id
                   && r.stepColumnCount() >= 1 && !r.rowPitches().empty() && r.canEditPattern() && track != nullptr
                   && f.w().panels[5]->heading().contains(juce::String::fromUTF8(track->name.c_str())),
               "Add Sample Kit did not refresh its ready-to-edit Steps grid and track heading.");
    }

    if (const juce::File folder = reviewOutputFolder(); folder != juce::File()) {
        expect(folder.isDirectory() || folder.createDirectory().wasOk(),
               "Could not create the sample kit review directory.");
        f.w().setSize(1024, 640);
        f.w().resized();
        const juce::File image = folder.getChildFile("sample-kit-browser.png");
        {
            // Opening the file first separates a path that cannot be written from a failed
            // snapshot. The inner scope closes this stream before the image is replaced, as an
            // open handle could block that on Windows.
            juce::FileOutputStream probe(image, 32768);
            expect(probe.openedOk(), "Could not open the sample kit review image.");
        }
        expect(
            writePngReplacing(image, [&] { return f.w().createComponentSnapshot(f.w().getLocalBounds(), true, 1.0f); }),
            "Could not write the sample kit review image.");
    }

    // The kit's pattern is four bars but this song has two, so the clip is expected to be cut to
    // 7,680 ticks while the pattern keeps 15,360 and the song keeps its length.
    const Song s2 = shortSong(i);
    f.load(s2);
    browser.addSampleDrumKit();
    waitForDroppedSample(f.w());
    {
        const Track* track = f.w().selectedTrack();
        const MidiPattern* pattern = f.w().currentPattern();
        expect(track != nullptr && track->midiClips.size() == 1 && track->midiClips.front().lengthTicks == 7680
                   && pattern != nullptr && pattern->lengthTicks == 15'360
                   && f.song().lengthTicks() == s2.lengthTicks(),
               "Adding a sample kit to a short song failed or silently extended its arrangement.");
    }
    f.command(2001);
    expect(f.song() == s2, "Undo a sample kit in a short arrangement changed the original project.");
}

} // namespace

// The caller's workspace is only asked whether it is isolated; the phases run on the fixture's
// own. The files must be written before the first phase, and each phase loads the song it needs.
// The first failed expectation ends the run, and unwinding destroys the fixture.
void sampleDropSmokeTest(Workspace& caller)
{
    expect(caller.isIsolated(), "Sample drop checks require an isolated test workspace.");
    DropFixture fixture;
    fixture.writeFiles();
    const Song l = baseSong();
    const Song i = synthKit(l);
    padDropPhases(fixture, l);
    refusedDropPhases(fixture, l);
    protectedKitPhases(fixture, l, i);
    kitButtonPhases(fixture, i);
}

} // namespace velmora::selfchecks
