// MIDI export never replaces a MIDI file or its companion unasked: the prompt comes
// first, cancelling keeps both files, approving publishes the pair, and an approval
// after the files, the project or the session changed publishes nothing.

#include <cstring>
#include <functional>
#include <memory>

#include "desktop/workspace/workspace.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/delivery/audio_delivery_options_check.h"
#include "selfchecks/delivery/delivery_check_fixtures.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

// Named in full: another check's own expect or FixtureFolder may share this file's
// translation unit in the batched build.
namespace check = delivery_check;

// Compared with the name of the open alert, so it has to match the title of the replacement prompt
// exactly.
constexpr const char* promptTitle = "Replace MIDI export files?";
// Four different texts, so the content of a file shows which write survived.
constexpr const char* unrelatedJson = "unrelated JSON";
constexpr const char* previousMidi = "previous MIDI";
constexpr const char* previousCompanion = "previous companion";
constexpr const char* externalEdit = "new external edit";

void write(const juce::File& file, const char* marker)
{
    // Without a Unicode header or line-ending conversion, the file holds just the marker, which
    // reads() then compares as a whole.
    if (!file.replaceWithText(marker, false, false, nullptr))
        throw std::runtime_error("Cannot create MIDI overwrite fixture.");
}

// False for a missing file as well as for different content.
bool reads(const juce::File& file, const char* marker)
{
    return file.existsAsFile() && file.loadFileAsString() == juce::String(marker);
}

bool beginsWithMidiHeader(const juce::File& file)
{
    juce::MemoryBlock bytes;
    // The size is tested before the comparison, which reads four bytes. "MThd" opens a standard
    // MIDI file.
    return file.existsAsFile() && file.loadFileAsData(bytes) && bytes.getSize() > 3
        && std::memcmp(bytes.getData(), "MThd", 4) == 0;
}

// The test folder, the review song M and the workspace W.
class ReplacementCheck {
public:
    ReplacementCheck()
        : folder("velmora-midi-overwrite-", "Cannot create MIDI delivery test directory."),
          workspace(std::make_unique<desktop::Workspace>(true))
    {
        workspace->stopRefreshTimer();
        reopen(true);
        waitForPreparation(); // an export is dropped while another job runs
    }

    juce::File file(const char* name) const { return folder.folder().getChildFile(name); }
    desktop::Workspace& w() { return *workspace; }
    DocumentSession& session() { return workspace->session(); }

    // A fresh copy of the review song as a new session.
    void reopen(bool refresh)
    {
        // Opens from the constant review song, which therefore stays available for later
        // comparison. Without the refresh, the session changes underneath a workspace that has not
        // been told, which stalePrompts() uses while a prompt is open.
        session().open(review, std::nullopt, false, nullptr, nullptr);
        if (refresh)
            workspace->refresh();
    }

    // Only starts the export. Callers wait for the job before they look at files or at the prompt.
    void exportTo(const char* name) { workspace->exportMidiFile(file(name)); }

    // The job ran and its completion arrived on the message thread.
    void waitForPreparation() { waitWhileJobRuns(*workspace, 5, 10'000, "MIDI export preparation did not finish."); }

    juce::AlertWindow& prompt()
    {
        // Index 0 is the frontmost modal component. The cast gives null both when there is none
        // and when it is not an alert.
        auto* top = juce::ModalComponentManager::getInstance()->getModalComponent(0);
        auto* alert = dynamic_cast<juce::AlertWindow*>(top);
        if (alert == nullptr || alert->getName() != promptTitle || !workspace->isPromptOpen())
            throw std::runtime_error("MIDI export replaced an unreviewed destination without a confirmation prompt.");
        return *alert;
    }

    void answer(int value)
    {
        // Throws if the expected prompt is not on top. In the calls below, 0 cancels and 1
        // approves. The result is delivered through the message loop, so the files may be
        // inspected only after the pump sees the prompt closed.
        prompt().exitModalState(value);
        pumpMessagesUntil([this] { return !workspace->isPromptOpen(); }, 5, 10'000,
                          "MIDI replacement prompt did not close.");
    }

    // Export to Beat.mid and stop at its prompt.
    void exportToReview()
    {
        exportTo("Beat.mid");
        waitForPreparation();
        // Called for its check alone. The prompt stays open, so the caller can change files or the
        // project before it calls answer().
        prompt();
    }

    const Song review = makeBlankSong("MIDI overwrite review", SongSettings{});

private:
    check::FixtureFolder folder; // made first and removed last: the workspace goes before its files
    std::unique_ptr<desktop::Workspace> workspace;
};

void reviewedReplacements(ReplacementCheck& c)
{
    const juce::File mid = c.file("Beat.mid");
    const juce::File json = c.file("Beat.json");
    // Taken before the first export, so the comparison after the approved one covers the cancelled
    // ones too.
    const EditContext context = c.session().beginEdit();
    const std::size_t undo = c.session().undoCount();

    // Only the companion exists, so this shows that it is enough to require the prompt although
    // Beat.mid is still free.
    write(json, unrelatedJson);
    c.exportToReview();
    check::expect(!mid.exists() && reads(json, unrelatedJson),
                  "MIDI export published before the companion replacement was approved.");

    // No wait follows, because the request must be turned away before a job starts, with the first
    // prompt still open.
    c.exportTo("Overlapping.mid");
    check::expect(!c.w().isJobRunning() && !c.file("Overlapping.mid").exists() && c.w().isPromptOpen(),
                  "A second MIDI export started while replacement review was still open.");

    c.answer(0);
    check::expect(!mid.exists() && reads(json, unrelatedJson),
                  "Cancelling MIDI replacement changed an existing destination.");

    // Now only the MIDI file is in the way. The export asks for Beat.wav, which is normalized to
    // Beat.mid, so the conflict has to be found under the final name.
    if (!json.deleteFile())
        throw std::runtime_error("Cannot clear companion fixture.");
    write(mid, previousMidi);
    c.exportTo("Beat.wav");
    c.waitForPreparation();
    c.prompt();
    check::expect(reads(mid, previousMidi) && !json.exists(),
                  "Normalizing a MIDI suffix replaced the real destination before approval.");
    c.answer(0);
    check::expect(reads(mid, previousMidi) && !json.exists(),
                  "Cancelling normalized MIDI replacement changed either output.");

    write(json, previousCompanion);
    c.exportToReview();
    c.answer(1);
    check::expect(beginsWithMidiHeader(mid) && !reads(json, previousCompanion),
                  "Approved MIDI export did not publish the MIDI and companion pair.");

    check::expect(c.session().isCurrent(context) && c.session().document() == c.review
                      && c.session().undoCount() == undo,
                  "MIDI export changed the project or its Undo history.");

    // The approved export replaced both files, so the markers are written again before the next
    // round.
    write(mid, previousMidi);
    write(json, previousCompanion);
    c.exportToReview();
    // Changes one file between the prompt and its approval. Approval must then write neither:
    // Beat.mid was not touched, yet it has to keep its old content too.
    write(json, externalEdit);
    c.answer(1);
    check::expect(reads(mid, previousMidi) && reads(json, externalEdit),
                  "MIDI replacement overwrote an external edit made during review.");
}

void stalePrompts(ReplacementCheck& c)
{
    const juce::File mid = c.file("Beat.mid");
    const juce::File json = c.file("Beat.json");
    // The first round commits an edit within the same session. The second opens the same song
    // again, so the content is equal and only the session differs; comparing documents alone would
    // miss it.
    for (const bool editProject : {true, false}) {
        c.reopen(true);
        write(mid, previousMidi);
        write(json, previousCompanion);
        c.exportToReview();
        if (editProject) {
            const EditContext edit = c.session().beginEdit();
            Song retitled = c.session().document();
            retitled.title = "Edited while reviewing MIDI";
            c.session().commit(std::move(retitled), edit, {});
        } else {
            c.reopen(false);
        }
        // Taken after the change, so the comparison shows that the answer itself did not alter the
        // project.
        const Song atApproval = c.session().document();
        c.answer(1);
        check::expect(reads(mid, previousMidi) && reads(json, previousCompanion)
                          && c.session().document() == atApproval,
                      "A stale MIDI replacement prompt published into a changed project or session.");
    }
}

void newDestination(ReplacementCheck& c)
{
    // Starts from a new session, since the last stale round left one that was opened without a
    // refresh. Neither Fresh file exists yet, so the pair must be published without a question.
    c.reopen(true);
    c.exportTo("Fresh.mid");
    c.waitForPreparation();
    check::expect(!c.w().isPromptOpen() && c.file("Fresh.mid").existsAsFile() && c.file("Fresh.json").existsAsFile(),
                  "A new MIDI destination required a replacement prompt or lost its companion.");
}

} // namespace

void runMidiExportReplacementChecks()
{
    // One folder and one workspace serve all three parts. The first uses the session opened by the
    // constructor; the other two open their own, so edits do not carry over.
    ReplacementCheck check;
    reviewedReplacements(check);
    stalePrompts(check);
    newDestination(check);
}

} // namespace velmora::selfchecks
