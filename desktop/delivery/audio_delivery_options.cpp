/*
 * Presents the choices for an audio export or bounce and turns the state of the controls into a
 * MidiBounceRequest and a MidiBouncePlan. The controls themselves hold that state and the methods
 * compare their item ids, so ids and item order are part of the logic. A change of source runs
 * sourcesChanged, then updateLayout, then updateSummary; smaller changes enter that chain further
 * down. updateSummary plans against the real song, so a choice that cannot be planned becomes text
 * in notReadyReason. The same exceptions reach a host that calls currentChoices or
 * makeMidiBouncePlan directly.
 */
#include "desktop/delivery/audio_delivery_options.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "delivery_services/audio_delivery_service.h"
#include "delivery_services/bounce_embedding.h"
#include "delivery_services/delivery_texts.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

// Some labels contain characters outside ASCII, such as the middle dot, which juce::String's plain
// char constructor is not meant for; fromUTF8 keeps them intact.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

const char* const formatTip = "WAV or AIFF for masters, FLAC for smaller lossless files, MP3 or OGG for sharing.";
const char* const projectAudioTip =
    "Project audio retains 32-bit float samples. Choose Export audio files for WAV, AIFF, FLAC, MP3 or OGG.";

// These three tables run parallel to the items of bitrateBox, sampleRateBox and tailBox and are
// read by item index. Reordering one side alone would deliver a different value from the one the
// user sees.
constexpr std::array<int, 4> bitrates{320, 256, 192, 128};
constexpr std::array<double, 3> sampleRates{44'100.0, 48'000.0, 96'000.0};
constexpr std::array<double, 5> tails{0.0, 1.0, 2.0, 5.0, 10.0};

// A ComboBox reports index -1 when nothing is selected; clamping turns that into 0, the first
// value. An index past the end gives the last value.
template <typename T, std::size_t N>
T pick(const std::array<T, N>& values, int index)
{
    return values[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(N) - 1))];
}

// 2 and 4 are the format codes of the MP3 and OGG Vorbis rows below. Bitrate choice, the sample
// rate limit and the guidance text all depend on this test.
bool lossy(const AudioFormatPreset& preset)
{
    return preset.format == 2 || preset.format == 4;
}

// Ids count up from 1 because ComboBox reserves 0 for "nothing selected". The third label
// therefore has id 3, and comparisons with such numbers elsewhere break if a label is inserted in
// the middle.
void addItems(juce::ComboBox& box, std::initializer_list<const char*> labels)
{
    int id = 1;
    for (const char* label : labels)
        box.addItem(utf8(label), id++);
}

// The lead text must end with an opening parenthesis, since only the closing one is added here:
// "Whole song timeline (" and 16 bars give "Whole song timeline (16 bars, ...)".
juce::String rangeText(const char* lead, std::int32_t bars, double seconds)
{
    return utf8(lead) + juce::String(bars) + " bars, " + durationText(seconds) + ")";
}

} // namespace

// The ids do not follow the row order and are used by number elsewhere: 1 is the default WAV, 2
// the float WAV shown for project audio, 3 AIFF and 4 MP3. Rows can move, but their ids must stay.
// The last two columns are the format and encoding codes that go into the request.
const std::vector<AudioFormatPreset>& audioFormatPresets()
{
    static const std::vector<AudioFormatPreset> presets{
        {1, "WAV · 24-bit · studio master (recommended)", 0, 1},
        {5, "WAV · 16-bit · CD and music distributors", 0, 0},
        {2, "WAV · 32-bit float · maximum headroom", 0, 2},
        {3, "AIFF · 24-bit · Logic and GarageBand", 1, 1},
        {6, "FLAC · 24-bit · lossless, about half the size", 3, 1},
        {7, "FLAC · 16-bit · lossless, CD quality", 3, 0},
        {4, "MP3 · small, plays everywhere", 2, 1},
        {8, "OGG Vorbis · small, open format", 4, 1},
    };
    return presets;
}

// Id 0, which a ComboBox gives with nothing selected, matches no row and so yields the 24-bit WAV.
// The reference points into a static list and stays valid after the call.
const AudioFormatPreset& audioFormatPreset(int id)
{
    const auto& presets = audioFormatPresets();
    for (const auto& preset : presets)
        if (preset.id == id)
            return preset;
    return presets.front();
}

// Fills the controls without notifications, attaches the handlers, then lets scope and afterwards
// preset override the defaults. Only then do sourcesChanged and updateLayout derive the dependent
// state, so a new default belongs above those two calls.
AudioDeliveryOptions::AudioDeliveryOptions(std::shared_ptr<const Song> songSnapshot, std::string focusTrack,
                                           MidiBounceSelection clipSelection, bool startWithAiff, bool startWithStems,
                                           int scope, AudioExportPreset preset,
                                           std::optional<MidiBounceNoteSelection> notes, bool projectDestination)
    : song(std::move(songSnapshot)),
      focusTrackIdentity(std::move(focusTrack)),
      selection(std::move(clipSelection)),
      capturedNotes(std::move(notes)),
      offerProjectDestination(projectDestination)
{
    if (song == nullptr)
        throw std::invalid_argument("The export options need the song they describe.");
    const juce::Font captionFont(12.0f);
    const auto caption = [&](juce::Label& label, const char* text) {
        label.setText(utf8(text), juce::dontSendNotification);
        label.setFont(captionFont);
        addAndMakeVisible(label);
    };

    // Destination and after-bounce choice exist only for a bounce.
    addItems(destinationBox, {"Add audio to project", "Export audio files"});
    caption(destinationLabel, "Destination");
    destinationBox.setSelectedId(1, juce::dontSendNotification);
    addItems(
        afterBounceBox,
        {"Keep originals; add muted audio", "Keep originals; play new audio", "Mute original tracks; play new audio"});
    caption(afterBounceLabel, "After bounce");
    afterBounceBox.setSelectedId(1, juce::dontSendNotification);
    // The two boxes are added hidden, while caption has already made their labels visible. The
    // loop below brings all four to the same state, so an export without a project destination
    // shows none of them.
    addChildComponent(destinationBox);
    addChildComponent(afterBounceBox);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&destinationBox, &afterBounceBox,
                                                                      &destinationLabel, &afterBounceLabel})
        c->setVisible(offerProjectDestination);
    // The destination affects format, Master and after-bounce choices but not the list of sources,
    // so this enters at updateLayout and leaves the user's ticks alone.
    destinationBox.onChange = [this] { updateLayout(); };
    afterBounceBox.onChange = [this] { updateSummary(); };

    addItems(
        sourceBox,
        {"Song mix (all tracks)", "Choose tracks", "Choose buses / returns", "Selected clips", "Active pattern loop"});
    caption(sourceLabel, "Sources");
    sourceBox.setSelectedId(1, juce::dontSendNotification);
    // A source is selectable only when the song or the command supplies something for it: routing
    // nodes for 3, selected clips for 4, captured notes for 5.
    sourceBox.setItemEnabled(3, !song->routingNodes.empty());
    sourceBox.setItemEnabled(4, !selection.empty());
    sourceBox.setItemEnabled(5, capturedNotes.has_value());
    addAndMakeVisible(sourceBox);

    for (const auto& row : audioFormatPresets())
        formatBox.addItem(utf8(row.label), row.id);
    caption(formatLabel, "File format");
    formatBox.setSelectedId(startWithAiff ? 3 : 1, juce::dontSendNotification);
    addItems(sampleRateBox, {"44,100 Hz", "48,000 Hz", "96,000 Hz"});
    caption(sampleRateLabel, "Sample rate");
    sampleRateBox.setSelectedId(2, juce::dontSendNotification);
    addItems(bitrateBox, {"320 kbps (best)", "256 kbps", "192 kbps", "128 kbps (smallest)"});
    caption(bitrateLabel, "Bitrate");
    bitrateBox.setSelectedId(1, juce::dontSendNotification);
    addItems(outputBox, {"One stereo file (the mix)", "Stems: one file per track or bus"});
    caption(outputLabel, "Output");
    outputBox.setSelectedId(startWithStems ? 2 : 1, juce::dontSendNotification);

    contentEndTick = songContentEndTick(*song);
    // The end tick is exclusive, so the last bar is the one holding length - 1. If that tick lies
    // in bar index 15, adding one gives 16 bars; asking for the bar at length itself could count
    // one too many.
    const std::int64_t length = song->lengthTicks();
    rangeBox.addItem(rangeText("Whole song timeline (", song->barAtTick(length - 1) + 1,
                               song->secondsAtTick(length) - song->secondsAtTick(0)),
                     1);
    rangeBox.addItem("Loop range", 2);
    rangeBox.addItem("Selected clip bounds", 3);
    rangeBox.addItem("Full source pattern", 4);
    // With no music contentEndTick is 0, and the text falls back to one bar and one tick instead
    // of asking for the bar at tick -1. The item is disabled in that case.
    rangeBox.addItem(rangeText("Song to the end of the music (",
                               contentEndTick == 0 ? 1 : song->barAtTick(contentEndTick - 1) + 1,
                               song->secondsAtTick(std::max<std::int64_t>(contentEndTick, 1)) - song->secondsAtTick(0)),
                     5);
    caption(rangeLabel, "Range");
    rangeBox.setSelectedId(1, juce::dontSendNotification);
    rangeBox.setItemEnabled(2, song->loopRange.has_value());
    // Offered only when the music ends before the timeline does; otherwise it would be empty or
    // equal to the whole song.
    rangeBox.setItemEnabled(5, contentEndTick > 0 && contentEndTick < length);
    rangeBox.setItemEnabled(3, !selection.empty());
    // The user can never pick this item. sourcesChanged selects it by id when the source is the
    // pattern loop, which works on a disabled item too.
    rangeBox.setItemEnabled(4, false);

    addItems(tailBox,
             {"None: stop exactly at the end", "1 second", "2 seconds (reverb and delay)", "5 seconds", "10 seconds"});
    caption(tailLabel, "Tail after end");
    // Id 3 is item index 2, so the default tail is tails[2], 2 seconds.
    tailBox.setSelectedId(3, juce::dontSendNotification);
    for (auto* box : {&formatBox, &sampleRateBox, &bitrateBox, &outputBox, &rangeBox, &tailBox})
        addAndMakeVisible(*box);

    // Every toggle starts ticked; sourcesChanged later corrects Master and Mute / Solo to suit the
    // starting source.
    const auto toggle = [&](juce::ToggleButton& button, const char* text) {
        button.setButtonText(utf8(text));
        button.setToggleState(true, juce::dontSendNotification);
        addAndMakeVisible(button);
    };
    toggle(sourceEffectsToggle, "Include source effects (wet)");
    toggle(sharedReturnsToggle, "Include shared returns");
    toggle(sidechainToggle, "Keep sidechain detectors");
    toggle(masterToggle, "Include Master processing");
    toggle(muteSoloToggle, "Honor source Mute / Solo");
    // False keeps ownership here: the holder is a member, and the viewport must not delete it.
    sourceViewport.setViewedComponent(&sourceRowsHolder, false);
    sourceViewport.setScrollBarsShown(true, false);
    addAndMakeVisible(sourceViewport);
    selectAllButton.setButtonText("Select all");
    clearButton.setButtonText("Clear");
    addAndMakeVisible(selectAllButton);
    addAndMakeVisible(clearButton);
    addAndMakeVisible(explanationLabel);
    addAndMakeVisible(summaryLabel);

    // The rows are switched silently and followed by one updateSummary. Notifying from each row
    // would plan the whole bounce again for every track in the list.
    selectAllButton.onClick = [this] {
        for (auto& row : sourceRows)
            row->setToggleState(true, juce::dontSendNotification);
        updateSummary();
    };
    clearButton.onClick = [this] {
        for (auto& row : sourceRows)
            row->setToggleState(false, juce::dontSendNotification);
        updateSummary();
    };
    sourceBox.onChange = [this] { sourcesChanged(); };
    formatBox.onChange = [this] { updateLayout(); };
    // Shared returns are only greyed out, not unticked, so turning source effects on again brings
    // back the earlier choice.
    sourceEffectsToggle.onClick = [this] {
        sharedReturnsToggle.setEnabled(sourceEffectsToggle.getToggleState());
        updateSummary();
    };
    for (auto* button : {&sharedReturnsToggle, &sidechainToggle, &masterToggle, &muteSoloToggle})
        button->onClick = [this] { updateSummary(); };
    for (auto* box : {&sampleRateBox, &bitrateBox, &tailBox, &outputBox})
        box->onChange = [this] { updateSummary(); };
    // The range decides whether the originals may be muted, so it needs updateLayout and not just
    // a new summary.
    rangeBox.onChange = [this] { updateLayout(); };

    // The starting source follows what the command was aimed at.
    if (scope == 2) {
        sourceBox.setSelectedId(2, juce::dontSendNotification);
    } else if (scope == 1 && !selection.empty()) {
        sourceBox.setSelectedId(4, juce::dontSendNotification);
    } else {
        // Reached for the whole song, and for a selection command without selected clips. In the
        // second case the loop range, if there is one, stands in for the missing clips.
        sourceBox.setSelectedId(1, juce::dontSendNotification);
        if (scope == 1 && song->loopRange)
            rangeBox.setSelectedId(2, juce::dontSendNotification);
    }
    // A plain song export ends where the music ends.
    if (!offerProjectDestination && scope == 0 && rangeBox.getSelectedId() == 1 && rangeBox.isItemEnabled(5))
        rangeBox.setSelectedId(5, juce::dontSendNotification);

    // The preset comes after scope so that it can override what scope chose. A missing
    // prerequisite stops construction instead of opening the panel with a different export.
    if (preset == AudioExportPreset::loopRange) {
        if (!song->loopRange)
            throw std::runtime_error("Set a loop range before exporting it.");
        rangeBox.setSelectedId(2, juce::dontSendNotification);
    } else if (preset != AudioExportPreset::none) {
        // The MP3 presets share this one step. Whether they deliver stems or a single track comes
        // from startWithStems and scope, not from the preset.
        formatBox.setSelectedId(4, juce::dontSendNotification);
        if (preset == AudioExportPreset::mp3PatternLoop) {
            if (!capturedNotes)
                throw std::runtime_error("Select a MIDI pattern before exporting its loop.");
            sourceBox.setSelectedId(5, juce::dontSendNotification);
            // Item 1 is no tail, so the file stops exactly where the pattern ends and can be
            // repeated without a gap.
            tailBox.setSelectedId(1, juce::dontSendNotification);
        }
    }

    // The selections above were silent, so no handler has run yet; this call builds the source
    // rows and settles everything that depends on the source.
    sourcesChanged();
    updateLayout();

    explanationLabel.setFont(juce::Font(11.0f));
    explanationLabel.setJustificationType(juce::Justification::centredLeft);
    summaryLabel.setFont(juce::Font(12.0f, juce::Font::bold));
    summaryLabel.setJustificationType(juce::Justification::topLeft);
    // Without a project destination the explanation ends at 346 + 42 = 388. With one, the extra
    // top row moves everything down by 36 and the explanation ends at 36 + 378 + 42 = 456, inside
    // the 460.
    setSize(624, offerProjectDestination ? 460 : 388);
}

// Detaches the holder from the viewport while both still exist, then frees the row buttons while
// the holder they sit in is still there.
AudioDeliveryOptions::~AudioDeliveryOptions()
{
    sourceViewport.setViewedComponent(nullptr, false);
    sourceRowIdentities.clear();
    sourceRows.clear();
}

// Muting is allowed only when complete tracks are bounced over range 1, the whole timeline. After
// a partial bounce, muted originals would leave silence wherever the new audio has nothing. The
// shorter range 5 is refused as well.
bool AudioDeliveryOptions::canMuteOriginals() const
{
    const int s = sourceBox.getSelectedId();
    return (s == 1 || s == 2) && rangeBox.getSelectedId() == 1;
}

// The pattern loop is delivered as one file whatever outputBox says, matching the separateStems =
// false in currentChoices.
bool AudioDeliveryOptions::exportsStems() const
{
    return outputBox.getSelectedId() == 2 && sourceBox.getSelectedId() != 5;
}

// The destination box has item 1 selected even when it is hidden, so the offer must be tested too;
// without that test every plain export would count as a bounce.
bool AudioDeliveryOptions::addsToProject() const
{
    return offerProjectDestination && destinationBox.getSelectedId() == 1;
}

// 1 adds the new audio muted, 2 lets both play, 3 mutes the originals.
int AudioDeliveryOptions::afterBounceChoice() const
{
    return afterBounceBox.getSelectedId();
}

// Resets the options that depend on the kind of source. Mute / Solo is ticked for the song mix
// only, and an earlier manual setting of it is lost on each change of source.
void AudioDeliveryOptions::sourcesChanged()
{
    const int s = sourceBox.getSelectedId();
    muteSoloToggle.setToggleState(s == 1, juce::dontSendNotification);
    const bool master = !(addsToProject() || s == 3);
    masterToggle.setEnabled(master);
    masterToggle.setToggleState(master, juce::dontSendNotification);
    rangeBox.setEnabled(s != 5);
    outputBox.setEnabled(s != 5);
    // A pattern loop has a fixed range and a single output, so both boxes are set here as well as
    // disabled above.
    if (s == 5) {
        rangeBox.setSelectedId(4, juce::dontSendNotification);
        outputBox.setSelectedId(1, juce::dontSendNotification);
    } else {
        // Range 4 has a meaning only for the pattern source. Left selected, it would show "Full
        // source pattern" while currentChoices fell through to the whole song.
        if (rangeBox.getSelectedId() == 4)
            rangeBox.setSelectedId(1, juce::dontSendNotification);
        if (s == 4)
            rangeBox.setSelectedId(3, juce::dontSendNotification);
    }
    // The rows must be rebuilt first, because updateLayout ends in a plan that reads their ticks.
    rebuildSources();
    updateLayout();
}

// Replaces all rows and so discards the user's ticks. sourceRows and sourceRowIdentities stay
// parallel, index by index. Never call this from a row's own click handler: clear() would destroy
// the button that is still handling the click.
void AudioDeliveryOptions::rebuildSources()
{
    sourceRows.clear();
    sourceRowIdentities.clear();
    const int s = sourceBox.getSelectedId();
    const auto addRow = [this](const juce::String& text, const std::string& identity, bool ticked, bool enabled) {
        auto row = std::make_unique<juce::ToggleButton>(text);
        row->setToggleState(ticked, juce::dontSendNotification);
        row->setEnabled(enabled);
        row->onClick = [this] { updateSummary(); };
        // The holder only displays the button; sourceRows owns it. This has to come before the
        // move, which leaves row null.
        sourceRowsHolder.addAndMakeVisible(*row);
        sourceRows.push_back(std::move(row));
        sourceRowIdentities.push_back(identity);
    };
    if (s == 3) {
        for (const auto& node : song->routingNodes) {
            const bool bus = node.kind == static_cast<std::int32_t>(RoutingNodeKind::Bus);
            addRow(juce::String(bus ? "Bus: " : "Return: ") + juce::String::fromUTF8(node.name.c_str()), node.id, false,
                   true);
        }
        selectAllButton.setEnabled(true);
        clearButton.setEnabled(true);
    } else {
        // Track rows can be changed only for "Choose tracks". For the other sources they merely
        // show what takes part, and currentChoices does not read them.
        for (const auto& track : song->tracks) {
            bool ticked = s == 1;
            if (s == 2 || s == 5)
                ticked = track.id == focusTrackIdentity;
            if (s == 4)
                ticked = std::any_of(selection.midiRegions.begin(), selection.midiRegions.end(),
                                     [&](const MidiClipRef& r) { return r.trackId == track.id; })
                    || std::any_of(selection.audioClips.begin(), selection.audioClips.end(),
                                   [&](const AudioClipRef& r) { return r.trackId == track.id; });
            addRow(juce::String::fromUTF8(track.name.c_str()), track.id, ticked, s == 2);
        }
        selectAllButton.setEnabled(s == 2);
        clearButton.setEnabled(s == 2);
    }
    // The panel's size has not changed, so JUCE will not call this by itself, and the new rows
    // would keep empty bounds.
    resized();
}

// Settles the controls that depend on others, silently so that no handler calls back into this
// method, and plans last, when the choices agree with each other.
void AudioDeliveryOptions::updateLayout()
{
    const bool p = addsToProject();
    formatBox.setEnabled(!p);
    formatLabel.setText(p ? "Project audio" : "File format", juce::dontSendNotification);
    formatBox.setTooltip(utf8(p ? projectAudioTip : formatTip));
    bool isLossy = false;
    // The user's format is remembered only on the first pass. With MP3 (id 4) chosen, switching to
    // the project parks 4 and shows 2; a later change of range runs this again, and without the
    // flag it would park 2. Returning to files then restores 4.
    if (p) {
        if (!formatParked)
            parkedFormatId = formatBox.getSelectedId();
        formatBox.setSelectedId(2, juce::dontSendNotification);
        formatParked = true;
    } else {
        if (formatParked)
            formatBox.setSelectedId(parkedFormatId, juce::dontSendNotification);
        formatParked = false;
        isLossy = lossy(audioFormatPreset(formatBox.getSelectedId()));
    }
    bitrateBox.setEnabled(isLossy);
    bitrateLabel.setEnabled(isLossy);
    // Item 3 is 96,000 Hz, which is not offered for the lossy formats. A selection already on it
    // moves to 48,000 Hz, so the box never keeps a disabled item.
    sampleRateBox.setItemEnabled(3, !isLossy);
    if (isLossy && sampleRateBox.getSelectedId() == 3)
        sampleRateBox.setSelectedId(2, juce::dontSendNotification);
    if (p || sourceBox.getSelectedId() == 3) {
        masterToggle.setEnabled(false);
        masterToggle.setToggleState(false, juce::dontSendNotification);
    } else {
        masterToggle.setEnabled(true);
    }
    afterBounceBox.setEnabled(p);
    afterBounceLabel.setEnabled(p);
    // Item 3 mutes the originals. When source or range no longer allow it, the choice returns to
    // 1; otherwise makeMidiBouncePlan would throw and the panel would stay not ready.
    const bool muteAllowed = canMuteOriginals();
    afterBounceBox.setItemEnabled(3, muteAllowed);
    if (!muteAllowed && afterBounceBox.getSelectedId() == 3)
        afterBounceBox.setSelectedId(1, juce::dontSendNotification);
    updateSummary();
}

// Picks the guidance text, then builds a complete plan for the length, count and size. Any
// std::exception from planning is shown as the reason and does not leave this method.
void AudioDeliveryOptions::updateSummary()
{
    const bool stems = outputBox.getSelectedId() == 2;
    juce::String guidance;
    if (addsToProject()) {
        switch (afterBounceBox.getSelectedId()) {
        case 2:
            guidance = "Originals and new audio will play together. This can increase the level.";
            break;
        case 3:
            guidance = "Original tracks mute only after success. Shared processing may require keeping originals.";
            break;
        default:
            guidance = "Originals keep playing. New audio starts muted to avoid doubling; unmute it to audition.";
        }
    } else if (stems) {
        guidance = "Stems go in a new folder named after the project. Every file starts at the same point and has "
                   "the same length, so they line up when dropped into another DAW at bar 1.";
    } else {
        const auto& preset = audioFormatPreset(formatBox.getSelectedId());
        if (lossy(preset))
            guidance = juce::String(formatDisplayName(preset.format))
                + " is compressed for sharing; peaks above full scale clip. Choose WAV or FLAC for a master.";
        else if (preset.format == 3)
            guidance = "FLAC keeps every sample exactly, in a smaller file. Most players and DAWs open it.";
        else
            guidance = "One stereo file of the mix, with every track at its timeline position.";
    }
    if (stems && sourceEffectsToggle.getToggleState())
        guidance += " Shared effects can make stems sum differently from the mix.";
    explanationLabel.setText(guidance, juce::dontSendNotification);
    explanationLabel.setTooltip(guidance);

    // Cleared before each attempt, so an old reason cannot keep the host's button disabled once
    // the choices plan again.
    notReadyReason.clear();
    juce::String summary;
    try {
        const auto plan = makeMidiBouncePlan();
        const auto n = static_cast<std::int64_t>(plan->stems.size());
        summary = lengthSummaryText(*plan) + utf8(" · ");
        if (addsToProject())
            summary += juce::String(n) + (n == 1 ? " new audio track" : " new audio tracks");
        else if (stems)
            summary += (n == 1 ? juce::String("1 stem file, ") : juce::String(n) + " stem files, each ")
                + estimatedSizeText(*plan);
        else
            summary += "1 file, " + estimatedSizeText(*plan);
    } catch (const std::exception& failure) {
        notReadyReason = juce::String::fromUTF8(failure.what());
        summary = "Not ready: " + notReadyReason;
    }
    summaryLabel.setText(summary, juce::dontSendNotification);
    summaryLabel.setTooltip(summary);
    // Called last, so the listener reads the new summary and reason. It is still empty while the
    // constructor runs, so a host has to call it once itself after setting it.
    if (onChoicesChanged)
        onChoicesChanged();
}

// Only reads the controls and throws std::runtime_error when a captured pattern or loop range is
// missing. Errors from the trial plan for the clip bounds also pass through.
MidiBounceRequest AudioDeliveryOptions::currentChoices() const
{
    MidiBounceRequest request;
    const auto& preset = audioFormatPreset(formatBox.getSelectedId());
    request.format = preset.format;
    request.encoding = preset.encoding;
    // Project audio is written as format 0 with encoding 2, 32-bit float WAV, whatever the format
    // box holds.
    if (addsToProject()) {
        request.format = 0;
        request.encoding = 2;
    }
    request.bitrateKbps = pick(bitrates, bitrateBox.getSelectedItemIndex());
    request.sampleRate = pick(sampleRates, sampleRateBox.getSelectedItemIndex());
    request.tailSeconds = pick(tails, tailBox.getSelectedItemIndex());
    request.separateStems = outputBox.getSelectedId() == 2;
    request.includeSourceEffects = sourceEffectsToggle.getToggleState();
    request.includeSharedReturns = sharedReturnsToggle.getToggleState();
    request.keepSidechainDetectors = sidechainToggle.getToggleState();
    request.includeMasterProcessing = !addsToProject() && masterToggle.getToggleState();
    request.honorMuteSolo = muteSoloToggle.getToggleState();

    const int s = sourceBox.getSelectedId();
    // The notes define this source completely, so the start and end ticks stay at the request's
    // defaults and the range box is not consulted.
    if (s == 5) {
        if (!capturedNotes)
            throw std::runtime_error("The captured pattern is unavailable. Choose another source.");
        request.selection.notes = capturedNotes;
        request.separateStems = false;
        return request;
    }
    if (s == 4) {
        request.selection = selection;
    } else if (s == 1) {
        for (const auto& track : song->tracks)
            request.trackIds.push_back(track.id);
    } else {
        // Buses and chosen tracks share one loop; only the list that receives the ticked
        // identities differs.
        auto& ids = s == 3 ? request.busIds : request.trackIds;
        for (std::size_t i = 0; i < sourceRows.size(); ++i)
            if (sourceRows[i]->getToggleState())
                ids.push_back(sourceRowIdentities[i]);
    }

    switch (rangeBox.getSelectedId()) {
    case 2:
        if (!song->loopRange)
            throw std::runtime_error("Set a loop range before exporting it.");
        request.startTick = song->loopRange->start;
        request.endTick = song->loopRange->end;
        break;
    // The bounds of the clips come from a trial plan over the selection, without stems because
    // only its ticks matter. Other sources copy those ticks. For source 4 the request already
    // holds the selection, so planBounce finds the same bounds again.
    case 3: {
        MidiBounceRequest trial = request;
        trial.selection = selection;
        trial.separateStems = false;
        const auto plan = planBounce(*song, trial);
        if (s != 4) {
            request.startTick = plan->startTick;
            request.endTick = plan->endTick;
        }
        break;
    }
    case 5:
        // Without any music the range would be empty, so the case falls through to the whole song.
        if (contentEndTick > 0) {
            request.startTick = 0;
            request.endTick = contentEndTick;
            break;
        }
        [[fallthrough]];
    default:
        request.startTick = 0;
        request.endTick = song->lengthTicks();
    }
    return request;
}

// Copies what planBounce returned so that the mute list can be added to it. Both the live summary
// and the host use this method, so they apply the same checks.
std::shared_ptr<MidiBouncePlan> AudioDeliveryOptions::makeMidiBouncePlan() const
{
    auto plan = std::make_shared<MidiBouncePlan>(*planBounce(*song, currentChoices()));
    if (addsToProject()) {
        if (afterBounceChoice() == 3) {
            if (!canMuteOriginals())
                throw std::runtime_error("Muting originals requires complete tracks and the complete song range. "
                                         "Keep originals for clip or loop selections.");
            // Collects each track once although several stems may contain it: stems {A, B} and {B,
            // C} give A, B, C.
            for (const auto& stem : plan->stems)
                for (const auto& id : stem.trackIds)
                    if (std::find(plan->muteOriginalTrackIds.begin(), plan->muteOriginalTrackIds.end(), id)
                        == plan->muteOriginalTrackIds.end())
                        plan->muteOriginalTrackIds.push_back(id);
        }
        // These checks come after the mute list is filled, because they take the finished plan.
        checkMuteOriginals(*song, *plan);
        checkBounceEmbedding(*song, *plan, plan->stems.size());
    }
    return plan;
}

// Lays out two columns with a gap of 16. At the normal width of 624, c is 304: captions start at
// 320, their boxes at 424, and 200 more pixels reach the right edge. rebuildSources also calls
// this to place new rows.
void AudioDeliveryOptions::resized()
{
    const int w = getWidth();
    const int c = (w - 16) / 2;
    const int t = offerProjectDestination ? 36 : 0;
    const int captionX = c + 16;
    const int listX = c + 120;
    const int listW = c - 104;
    destinationLabel.setBounds(0, 0, 100, 28);
    destinationBox.setBounds(104, 0, w - 104, 28);
    sourceLabel.setBounds(0, t, c, 18);
    sourceBox.setBounds(0, t + 20, c, 28);
    sourceViewport.setBounds(0, t + 56, c, 150);
    selectAllButton.setBounds(0, t + 212, 92, 26);
    clearButton.setBounds(100, t + 212, 92, 26);
    const std::array<std::pair<juce::Label*, juce::ComboBox*>, 6> right{{{&formatLabel, &formatBox},
                                                                         {&sampleRateLabel, &sampleRateBox},
                                                                         {&bitrateLabel, &bitrateBox},
                                                                         {&outputLabel, &outputBox},
                                                                         {&rangeLabel, &rangeBox},
                                                                         {&tailLabel, &tailBox}}};
    for (std::size_t i = 0; i < right.size(); ++i) {
        const int y = t + 34 * static_cast<int>(i);
        right[i].first->setBounds(captionX, y, 100, 28);
        right[i].second->setBounds(listX, y, listW, 28);
    }
    summaryLabel.setBounds(captionX, t + 204, c, 44);
    sourceEffectsToggle.setBounds(0, t + 252, c, 26);
    masterToggle.setBounds(captionX, t + 252, c, 26);
    sharedReturnsToggle.setBounds(0, t + 282, c, 26);
    sidechainToggle.setBounds(captionX, t + 282, c, 26);
    muteSoloToggle.setBounds(0, t + 312, w, 26);
    afterBounceLabel.setBounds(0, t + 342, 100, 28);
    afterBounceBox.setBounds(104, t + 342, w - 104, 28);
    explanationLabel.setBounds(0, offerProjectDestination ? t + 378 : 346, w, 42);

    const int rows = static_cast<int>(sourceRows.size());
    // 16 pixels are left for the scroll bar, and the holder is at least as high as the viewport.
    // Five rows need 140 and get 150; six need 168 and scroll.
    sourceRowsHolder.setSize(c - 16, std::max(150, 28 * rows));
    for (int i = 0; i < rows; ++i)
        sourceRows[static_cast<std::size_t>(i)]->setBounds(2, 28 * i, c - 20, 28);
}

// A display 1920 wide gives 1055, clamped to 642, and the dialog gets its normal 624 with 18 left
// for the scroll bar. A width of 1024 gives 553 and 535. On small displays the dialog stays at 520
// while the viewport shrinks to as little as 240, hence both scroll bars. The viewport does not
// own the dialog.
void fitDeliveryOptions(AudioDeliveryOptions& dialog, juce::Viewport& viewport, juce::Rectangle<int> displayArea)
{
    const int w = std::clamp(static_cast<int>(displayArea.getWidth() * 0.56) - 20, 240, 642);
    dialog.setSize(std::max(w - 18, 520), dialog.getHeight());
    viewport.setViewedComponent(&dialog, false);
    viewport.setScrollBarsShown(true, true);
    viewport.setSize(w, std::min(std::max(displayArea.getHeight() - 290, 100), dialog.getHeight()));
}

} // namespace velmora::desktop
