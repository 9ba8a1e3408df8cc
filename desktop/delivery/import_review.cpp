/*
 * Turns the files of a pending import into a text block each, shows them in a dialog and reads
 * back whose tempo and meter the project takes over. The summary text goes into the window builder
 * together with the MIDI file names, and the window's combo box is later decoded into a file
 * index. That decoding relies on the item order the builder sets up, so the two must change
 * together.
 */
#include "desktop/delivery/import_review.h"

namespace velmora::desktop {

namespace {

// The reader notes every import the same way; the review leaves out what says nothing
// about this file.
bool reviewShowsWarning(const std::string& warning)
{
    // Matching is by prefix, so the rest of a note may vary, but a reworded opening in the reader
    // would make the note show up again.
    return !warning.starts_with("Imported tracks and notes are locked")
        && !warning.starts_with("MIDI port/channel combinations are imported");
}

// The review dialog owns its text box; the window owns only the combo box it adds.
class ImportReviewWindow final : public juce::AlertWindow {
public:
    ImportReviewWindow(juce::Component* associated, const juce::String& text)
        : juce::AlertWindow(importReviewTitle,
                            "Add all files at the drop position on separate tracks. Audio keeps its original "
                            "speed. Review source BPM in the Audio editor before using Follow BPM. Choosing a "
                            "MIDI file's timing changes the project's clock over that file's span.",
                            juce::MessageBoxIconType::NoIcon, associated)
    {
        review.setName(importReviewTextName);
        review.setComponentID(importReviewTextName);
        review.setTitle(importReviewTextName);
        review.setMultiLine(true, false);
        review.setReadOnly(true);
        review.setScrollbarsShown(true);
        // Return and Escape answer the dialog even while the text box has the focus.
        review.setEscapeAndReturnKeysConsumed(false);
        review.setText(text, false);
        // The size must be set before the box is added, because the alert window lays itself out
        // around the size a custom component already has.
        review.setSize(importReviewWidth, importReviewHeight);
        addCustomComponent(&review);
    }
    // The base class keeps a plain pointer to the box, and members die before the base, so the box
    // is taken out first. Index 0 is right while it is the only custom component.
    ~ImportReviewWindow() override { removeCustomComponent(0); }

private:
    juce::TextEditor review;
};

} // namespace

bool isMidiImportFile(const juce::File& file)
{
    return file.hasFileExtension("mid;midi");
}

std::string newImportKey()
{
    // juce::Uuid is a random version-4 identity; its text is 32 lowercase hex digits.
    return "import-" + juce::Uuid().toString().toLowerCase().toStdString();
}

juce::String midiImportSummary(const MidiFileImport& file)
{
    juce::String text = juce::String(static_cast<std::int64_t>(file.tracks.size())) + " MIDI track(s)";
    // Only the first point's value is shown, next to the count of all points: three points
    // starting at 120 BPM give "120.00 BPM, 3 tempo event(s)". An empty list drops the whole part.
    if (!file.tempoPoints.empty())
        text << "; " << formatBpm(file.tempoPoints.front().bpm) << " BPM, "
             << static_cast<std::int64_t>(file.tempoPoints.size()) << " tempo event(s)";
    if (!file.meterPoints.empty())
        text << "; " << file.meterPoints.front().numerator << "/" << file.meterPoints.front().denominator << ", "
             << static_cast<std::int64_t>(file.meterPoints.size()) << " meter event(s)";
    return text;
}

juce::String importReviewText(const std::vector<PreparedImport>& files)
{
    juce::String text;
    for (const PreparedImport& file : files) {
        text << file.file.getFileName() << "\n  ";
        if (file.midi.has_value()) {
            text << midiImportSummary(*file.midi) << "\n";
            for (const std::string& warning : file.midi->warnings)
                if (reviewShowsWarning(warning))
                    text << "  " << juce::String::fromUTF8(warning.c_str()) << "\n";
        } else {
            text << juce::String::fromUTF8(file.tempo.review.c_str()) << "\n";
        }
    }
    return text;
}

std::unique_ptr<juce::AlertWindow> makeImportReviewWindow(juce::Component* associated, const juce::String& reviewText,
                                                          const juce::StringArray& timingFiles)
{
    auto window = std::make_unique<ImportReviewWindow>(associated, reviewText);
    if (!timingFiles.isEmpty()) {
        // Item 0 keeps the project's timing, so the MIDI file at index i becomes item i + 1.
        juce::StringArray items{"Keep project tempo and meter"};
        for (const auto& name : timingFiles)
            items.add("Use tempo and meter from " + name);
        window->addComboBox(importTimingName, items, "Project timing");
        window->getComboBoxComponent(importTimingName)->setSelectedItemIndex(0, juce::dontSendNotification);
    }
    window->addButton("Import", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    return window;
}

int chosenImportTiming(juce::AlertWindow& window, int midiFileCount)
{
    auto* box = window.getComboBoxComponent(importTimingName);
    if (box == nullptr)
        return -1;
    const int k = box->getSelectedItemIndex();
    // Undoes that shift: with two MIDI files, item 2 gives index 1, while item 0, no selection
    // (-1) or an item beyond the count gives -1.
    return k >= 1 && k <= midiFileCount ? k - 1 : -1;
}

} // namespace velmora::desktop
