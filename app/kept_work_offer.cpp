/*
 * Decides from the recovery package itself whether its edits are to be offered, and builds the
 * text and window of the prompt that offers them. keptWorkOpening gives the paragraphs shared with
 * the read-only prompt, keptWorkWithoutMarkerMessage adds what became of the song, where the edits
 * will go and the marker's trouble, and makeKeptWorkPromptSaying puts a finished text into a
 * window. The functions here neither move the package nor show the window.
 */
#include "app/kept_work_offer.h"

#include <string>

#include "persistence/recovery/kept_work_verdict.h"

namespace velmora {

juce::File keptWorkWithoutMarker(const juce::File& recoveryPackage)
{
    const auto verdict = judgeKeptWork(recoveryPackage.getFullPathName().toStdString());
    // Unknown counts like unsaved here, since no marker can tell how the session ended; a saved or
    // damaged package gives the empty file.
    return verdict.state == KeptWork::unsaved || verdict.state == KeptWork::unknown ? recoveryPackage : juce::File();
}

juce::String keptSongNote(const KeptWorkVerdict& verdict)
{
    const auto song = juce::String::fromUTF8(verdict.song.c_str());
    if (verdict.state != KeptWork::unsaved || song.isEmpty())
        return {};
    // asKept leaves the switch for the empty return below, so a caller tests the note for
    // emptiness and not the state.
    switch (verdict.songNow) {
    case KeptSong::changed:
        return "The song " + song
            + " changed on disk after these edits were kept, and not by a save of that session, so it may not "
              "hold them.";
    case KeptSong::missing:
        return "The song " + song + " that these edits belong to is no longer on disk.";
    case KeptSong::asKept:
        break;
    }
    return {};
}

juce::String keptWorkOpening(const juce::File& kept)
{
    juce::String text = "An earlier Velmora session ended with edits that were not saved, and crash recovery kept "
                        "them. Nothing reopens automatically.";
    text << "\n\nStarting without outside plug-ins loads only Velmora sounds for this session. Your projects keep "
            "every plug-in's saved settings; restart normally to use them again.";
    text << "\n\nThose edits are kept at:\n" << kept.getFullPathName();
    return text;
}

juce::String keptWorkWithoutMarkerMessage(const juce::File& marker, const juce::File& kept, const juce::File& aside)
{
    juce::String text = keptWorkOpening(kept);
    // Only the file is passed in, not its verdict, so the package is judged afresh while the text
    // is built.
    if (const auto note = keptSongNote(judgeKeptWork(kept.getFullPathName().toStdString())); note.isNotEmpty())
        text << "\n\n" << note;
    if (aside != juce::File())
        text << "\n\nWhatever you answer, Velmora then moves them to:\n"
             << aside.getFullPathName() << "\nso that this session's crash recovery cannot write over them.";
    text << "\n\nVelmora cannot write its session marker " << marker.getFullPathName()
         << ", so it cannot say more about how that session ended.";
    return text;
}

std::unique_ptr<juce::AlertWindow> makeKeptWorkPromptSaying(const juce::String& text)
{
    auto prompt =
        std::make_unique<juce::AlertWindow>("Start Velmora safely?", text, juce::MessageBoxIconType::QuestionIcon);
    // Return and Escape both give 0, so a hasty key press starts normally and does not choose
    // recovery.
    prompt->addButton("Start normally", 0, juce::KeyPress(juce::KeyPress::returnKey),
                      juce::KeyPress(juce::KeyPress::escapeKey));
    prompt->addButton("Start without outside plug-ins", 1);
    // Added without a condition, unlike in makeSafeStartPrompt, because the texts shown here name
    // kept edits to recover.
    prompt->addButton("Recover without outside plug-ins", 2);
    return prompt;
}

std::unique_ptr<juce::AlertWindow> makeKeptWorkPrompt(const juce::File& marker, const juce::File& kept,
                                                      const juce::File& aside)
{
    return makeKeptWorkPromptSaying(keptWorkWithoutMarkerMessage(marker, kept, aside));
}

} // namespace velmora
