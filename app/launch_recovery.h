#pragma once

// The launch marker "Velmora/Session.json": whether the last desktop session is
// still running (or died) and which plug-in it was loading. At the next start it
// tells whether that session ended uncleanly and, if so, moves that session's
// recovery package aside under a unique name, so that the new session's recovery
// work cannot overwrite it. Until the new session begins (the user has answered the
// prompt), the marker also names that kept package, so a start after a quit or a crash
// at the prompt offers it again. A package that cannot be moved aside, or cannot even be
// looked at, because its recording folder cannot be used, is offered from where it is;
// while that folder stays unusable every marker of the session says so, and the next
// start looks for the package again. Whatever the marker says, the package is kept aside
// only when it holds edits newer than its song's last save (kept_work_verdict.h).

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

class LaunchRecovery {
public:
    struct Previous {
        bool uncleanSession = false;
        juce::String loadingPlugin; // empty when none
        // Where the previous recovery package went (now, or at a start that was quit or
        // killed at its prompt); empty when nothing was kept.
        juce::File keptRecovery;
        // Why the package stays where it is (keptRecovery is then the package itself), or
        // why it could not be looked for at this start, in a sentence; empty otherwise.
        juce::String keptNote;
        // The last session did not end normally, but its recovery package holds only work
        // that was saved: nothing is kept aside, and the prompt says none of what recovery kept was lost.
        bool nothingUnsaved = false;
        // That session ran with crash recovery off: the edits it made after its last save
        // were not kept.
        bool crashRecoveryWasOff = false;
        // That session's last crash recovery checkpoint failed, for this cause: the edits
        // made after its last checkpoint that worked were not kept. Empty otherwise.
        juce::String lastCheckpointFailure;
        // What became of the song the kept edits belong to, in a sentence, when it is no
        // longer as they were kept on (changed by something else, or gone); empty otherwise.
        juce::String songNote;
        // A package whose project cannot be read (nothing in it can be recovered), where it
        // is kept; empty when there is none.
        juce::File damagedRecovery;
        // keptRecovery is an earlier session's, found in the recording folder: a start moved
        // it aside and its prompt was never answered.
        bool keptFromEarlier = false;
    };

    LaunchRecovery(juce::File marker, juce::File recoveryPackage);
    LaunchRecovery(const LaunchRecovery&) = delete;
    LaunchRecovery& operator=(const LaunchRecovery&) = delete;

    // Message thread, once, before any mark. Never stops the start: a package that
    // cannot be moved is offered where it is. A package it moves is named in the marker
    // before it returns.
    Previous readPrevious();
    // Any thread; writes are whole and ordered. Write failures are ignored. The first
    // mark of a session forgets the kept package the marker named, and notes inside the
    // package readPrevious offered from beside the recovery package that its prompt was
    // answered (kept_aside_packages.h), so that no later start offers it again.
    void mark(bool uncleanSession, const juce::String& loadingPlugin);
    // Any thread: marks the session ended, as mark(false, {}) does, with the text made
    // beforehand and a few system calls, for an end that cannot take the ordinary way
    // (the display went away). Write failures are ignored.
    void markEndedNow() noexcept;
    // This session runs with crash recovery off: every later marker of it says so, for the
    // prompt after a crash. Message thread, after the first mark.
    void noteCrashRecoveryOff();
    // This session's last crash recovery checkpoint failed for `cause`, or (empty) nothing
    // is left that a checkpoint failed to keep: it worked since, or the song was saved.
    // Every later marker of the session says so, for the prompt after a crash; the marker
    // is written only when that changes. Message thread, after the first mark.
    void noteCheckpointFailure(const juce::String& cause);

    const juce::File& markerFile() const noexcept { return marker; }

private:
    void write(bool uncleanSession, const juce::String& loadingPlugin, const juce::File& keptRecovery,
               bool packageToKeep);
    static juce::String markerText(bool uncleanSession, const juce::String& loadingPlugin,
                                   const juce::File& keptRecovery, bool packageToKeep, bool recoveryOff,
                                   const juce::String& checkpointFailure);
    // markEndedNow's text: line ends as write gives them.
    static std::string endedMarkerText(bool packageToKeep);
    // The kept package an unanswered start named, when it is still there beside the package.
    juce::File namedKeptPackage(const juce::var& parsed) const;
    // When nothing is offered yet: the newest package moved aside that was never answered
    // and holds edits no song holds (kept_aside_packages.h).
    void offerUnansweredAside(Previous& previous) const;

    juce::File marker;
    juce::File recoveryPackage;
    std::mutex writing;
    // The last unclean session's package is still to be moved aside: its folder could not
    // be used at this start. Every marker of this session says so.
    bool packageToKeep = false;
    // The package moved aside that readPrevious offered, until the session begins.
    juce::File offeredAside;
    std::atomic<bool> recoveryOff{false}; // this session's crash recovery is off
    juce::String checkpointFailure; // under `writing`: why this session's last checkpoint failed
    // markEndedNow's text (line ends as write gives them) and files, made with the marker.
    std::string endedText;
    std::string markerPath;
    std::string endingPath;
};

// Moves `package` aside beside itself under a unique "Recovery before restart …" name, so
// that a new session's recovery cannot replace it: the new place, or the empty file with
// `failure` set.
juce::File moveAsideForKeeping(const juce::File& package, std::error_code& failure);

// A new unique "Recovery before restart …" name beside `package`, and the move to it:
// false with `failure` set when `package` could not go there.
juce::File keptAsideName(const juce::File& package);
bool moveAsideTo(const juce::File& package, const juce::File& kept, std::error_code& failure);

// The text of the "Start Velmora safely?" prompt for the report.
juce::String safeStartMessage(const LaunchRecovery::Previous& previous);

// Whether the start asks first: after an unclean session, with unsaved work of an earlier
// one to offer, or with Shift held.
bool needsSafeStartPrompt(const LaunchRecovery::Previous& previous, bool shiftHeld);

// The prompt, not yet shown: "Start normally" (0, also Return and Escape), "Start
// without outside plug-ins" (1) and, with a kept package, "Recover without outside plug-ins" (2).
std::unique_ptr<juce::AlertWindow> makeSafeStartPrompt(const LaunchRecovery::Previous& previous);

} // namespace velmora
