// Bounces into the project: the dialog's Destination and After bounce, embedded
// bounces prepared by the real delivery service, the guards for shared effects and
// frozen sources, the optional picture of the dialog and the dialog on a small display.

#include <algorithm>
#include <cstdlib>

#include "desktop/delivery/delivery_commands.h"
#include "selfchecks/delivery/audio_delivery_options_check.h"
#include "selfchecks/delivery/delivery_check_fixtures.h"
#include "selfchecks/delivery/delivery_check_phases.h"
#include "theme/desktop_theme.h"

namespace velmora::selfchecks {

namespace {

using namespace delivery_check;
using desktop::AudioDeliveryOptions;

// The bounce default: into the project, keeping the originals and adding muted audio.
bool bounceDefaults(const AudioDeliveryOptions& dialog)
{
    // Destination 1 is the project and 2 an external file. After bounce 1 keeps the originals and
    // mutes the new audio, 2 plays the new audio, and 3 mutes the originals.
    return dialog.destinationBox.isVisible() && dialog.addsToProject() && dialog.destinationBox.getSelectedId() == 1
        && dialog.afterBounceChoice() == 1;
}

// Drives one dialog through a chain of choices. Each step starts from the state the previous one
// left, so moving or removing a step changes what the later ones test. The plan is made anew after
// each change, because an earlier plan does not show later choices.
void projectBounce(const ExportCheckFixture& fixture)
{
    const auto db = makeDialog(fixture.shared, {.selection = fixture.clips, .sourceMode = 2, .bounce = true});
    expect(bounceDefaults(*db), "Bounce must keep originals and add muted audio by default.");

    auto plan = db->makeMidiBouncePlan();
    expect(plan->format == 0 && plan->encoding == 2 && !plan->includeMasterProcessing
               && plan->muteOriginalTrackIds.empty(),
           "Project bounce lost lossless audio, live Master, or retained originals.");

    click(db->selectAllButton);
    // Output 1 combines the chosen tracks into one stem, while output 2 gives one stem per track,
    // hence 1 and then 2 for the same two tracks.
    expect(db->makeMidiBouncePlan()->stems.size() == 1, "Combined project bounce did not combine chosen tracks.");
    select(db->outputBox, 2);
    expect(db->makeMidiBouncePlan()->stems.size() == 2, "Project bounce cannot create separate tracks.");

    select(db->afterBounceBox, 2);
    plan = db->makeMidiBouncePlan();
    expect(!bounceDefaults(*db) && plan->muteOriginalTrackIds.empty(),
           "Playing the new bounce unexpectedly muted originals.");

    // Back to combined output, which shows that the mute list follows the chosen source tracks and
    // not the stems: one stem, but two muted ids.
    select(db->outputBox, 1);
    select(db->afterBounceBox, 3);
    expect(db->makeMidiBouncePlan()->muteOriginalTrackIds.size() == 2,
           "Explicit complete-track source mutes were lost.");

    // After bounce still stands at 3 here. A loop covers only part of a track, so the new range
    // must bring the choice back to 1 and empty the mute list.
    selectAndNotify(db->rangeBox, 2);
    plan = db->makeMidiBouncePlan();
    expect(bounceDefaults(*db) && plan->muteOriginalTrackIds.empty(), "Loop bounce offered whole-track source muting.");

    // Mutes apply to whole tracks, so a clip bounce that muted its source would also silence clips
    // nobody selected.
    selectAndNotify(db->sourceBox, 4);
    plan = db->makeMidiBouncePlan();
    expect(plan->selection == fixture.clips && plan->muteOriginalTrackIds.empty(),
           "Clip bounce ignored its selected clips or muted unselected clips on their track.");

    selectAndNotify(db->destinationBox, 2);
    struct External {
        int preset;
        std::int32_t format;
    };
    // The box id and the plan's format number differ: ids 1, 3 and 4 must give formats 0, 1 and 2.
    // Each pass also checks that the destination has stayed external.
    for (const External& e : {External{1, 0}, External{3, 1}, External{4, 2}}) {
        selectAndNotify(db->formatBox, e.preset);
        expect(db->destinationBox.getSelectedId() == 2 && db->makeMidiBouncePlan()->format == e.format,
               "Bounce options did not reach the requested external format.");
    }

    // The loop leaves the dialog on format 2, so a result of 0 here proves that the return to the
    // project reset it.
    selectAndNotify(db->destinationBox, 1);
    expect(db->makeMidiBouncePlan()->format == 0 && !db->masterToggle.isEnabled(),
           "Returning from MP3 export to project bounce retained lossy format or Master processing.");
}

// An embedded bounce of the plan into `song`; null when the preparation failed.
std::shared_ptr<PreparedDelivery> prepareBounce(const DeliveryService& service, std::shared_ptr<const Song> song,
                                                std::shared_ptr<const MidiBouncePlan> plan)
{
    DeliveryRequest request;
    request.kind = static_cast<std::uint32_t>(DeliveryKind::embeddedBounce);
    request.song = std::move(song);
    request.plan = std::move(plan);
    DeliveryResult result = service.prepare(std::move(request), {}, {});
    // A message, a missing result and a result without a bounced song all count as failure, so a
    // caller needs only one null test.
    if (!result.message.empty() || result.prepared == nullptr || result.prepared->bouncedSong() == nullptr)
        return nullptr;
    return result.prepared;
}

// Prepares two bounces from one dialog, first keeping the originals and then replacing them, and
// compares the resulting songs with the fixture's song, which must stay unchanged.
void preparedBounces(const ExportCheckFixture& fixture, const DeliveryService& service)
{
    const Song& original = fixture.fourBars;
    const auto dr = makeDialog(fixture.shared, {.selection = fixture.clips, .sourceMode = 2, .bounce = true});
    const auto kept = prepareBounce(service, fixture.shared, dr->makeMidiBouncePlan());
    expect(kept != nullptr, "Default project bounce failed preparation.");

    const Song muted = desktop::songWithBounce(*kept, true);
    // The size test runs first: it guards the indexed reads and ensures that the last track is an
    // added one, not one of the two originals.
    expect(muted.tracks.size() > 2 && muted.tracks[0] == original.tracks[0] && muted.tracks[1] == original.tracks[1]
               && muted.tracks.back().muted && !muted.tracks.back().soloed,
           "Retained-original bounce changed the source mix or doubled playback by default.");
    // The same prepared bounce is used again, so only the flag can account for the new track now
    // playing.
    const Song playing = desktop::songWithBounce(*kept, false);
    expect(playing.tracks[0] == original.tracks[0] && !playing.tracks.back().muted,
           "Explicit new-audio playback was ignored or muted its original.");

    select(dr->afterBounceBox, 3);
    const auto replaced = prepareBounce(service, fixture.shared, dr->makeMidiBouncePlan());
    expect(replaced != nullptr, "Authorized isolated source replacement failed preparation.");
    // The flag is false as before, so the mute on track 0 comes from the plan made with choice 3.
    // The last condition shows that it reached only the copy.
    const Song swapped = desktop::songWithBounce(*replaced, false);
    expect(swapped.tracks[0].muted && !swapped.tracks.back().muted && !original.tracks[0].muted,
           "Explicit source mute was not confined to the successful candidate.");
}

// Takes the choice from keep to replace and back: only replace may be refused, and the refusal
// must not stick. The dialog is returned in its usable state for the picture and the small display
// phase.
std::unique_ptr<AudioDeliveryOptions> sharedEffects(const ExportCheckFixture& fixture)
{
    const auto song = std::make_shared<const Song>(makeSharedEffectsSong(fixture.fourBars));
    auto de = makeDialog(song, {.selection = fixture.clips, .sourceMode = 2, .bounce = true});
    expect(de->makeMidiBouncePlan()->muteOriginalTrackIds.empty(), "Shared effects blocked a keep-originals bounce.");
    select(de->afterBounceBox, 3);
    expect(planRefused(*de), "Optional source muting bypassed the shared-processing guard.");
    select(de->afterBounceBox, 1);
    expect(de->makeMidiBouncePlan()->stems.size() == 1,
           "Keeping originals did not recover from a replacement warning.");
    return de;
}

void frozenSource(const ExportCheckFixture& fixture, const DeliveryService& service)
{
    // Filled by makeFrozenSong with the id of the sounding audio track, which the last check finds
    // at index 2.
    std::string frozenAudio;
    const Song frozen = makeFrozenSong(fixture.fourBars, frozenAudio);
    const auto shared = std::make_shared<const Song>(frozen);
    const auto df = makeDialog(shared, {.sourceMode = 2, .bounce = true});
    select(df->afterBounceBox, 3);
    const auto plan = df->makeMidiBouncePlan();
    expect(plan->muteOriginalTrackIds == std::vector<std::string>{frozenAudio},
           "Replacing a frozen source muted its dormant MIDI instead of the sounding audio.");

    const auto prepared = prepareBounce(service, std::make_shared<const Song>(frozen), plan);
    expect(prepared != nullptr, "Frozen-source bounce failed to prepare.");
    const Song bounced = desktop::songWithBounce(*prepared, false);
    // More than three tracks means that the bounce was added behind the existing ones. Index 2
    // must then be silent and the last track audible, or the same audio would sound twice.
    expect(bounced.tracks.size() > 3 && frozen.tracks.size() > 2 && bounced.tracks[2].id == frozenAudio
               && bounced.tracks[2].muted && !bounced.tracks.back().muted && !frozen.tracks[2].muted,
           "Optional frozen-source replacement doubled the existing frozen audio or changed the original.");
}

void smallDisplay(AudioDeliveryOptions& dialog)
{
    const int h = dialog.getHeight();
    dialog.setSize(535, h);
    juce::Viewport view;
    // The view lets go of the dialog however this phase ends.
    struct Release {
        juce::Viewport& view;
        ~Release() { view.setViewedComponent(nullptr, false); }
    } release{view};
    // False leaves ownership with the caller, so the view never deletes the dialog. The release
    // object is declared after the view and therefore runs while the view still exists.
    view.setViewedComponent(&dialog, false);
    view.setScrollBarsShown(true, true);
    // The view is 18 pixels wider than the dialog, which leaves room for a vertical scroll bar. A
    // dialog 600 high gets a view of 350, one 300 high a view of 300.
    view.setSize(553, std::min(h, 350));
    expect(view.getWidth() <= 560 && view.getHeight() <= 350 && view.getViewedComponent() == &dialog,
           "Bounce options do not fit a small laptop display with scrollable controls.");
    // The requested position lies past the end and the viewport limits it. With a height of 600
    // and 350 visible it stops at 250, and 250 + 350 reaches the bottom edge.
    view.setViewPosition(0, h);
    expect(view.getViewPositionY() + view.getViewHeight() >= h,
           "The lower bounce playback options cannot be reached by scrolling.");
}

} // namespace

void captureBounceOptions(juce::Component& dialog, const juce::File& path)
{
    // The theme must outlive its use by the dialog: declared before the restore object, it is
    // destroyed after the dialog has dropped its pointer.
    DesktopTheme theme;
    struct Restore {
        juce::Component& dialog;
        ~Restore() { dialog.setLookAndFeel(nullptr); }
    } restore{dialog};
    dialog.setLookAndFeel(&theme);
    juce::FileOutputStream stream(path, 32768);
    if (stream.failedToOpen())
        throw std::runtime_error("Could not open bounce options capture file.");
    // JUCE opens an existing file at its end, and truncate cuts at the current position, so the
    // move to 0 has to come first. Otherwise a shorter picture would keep old bytes behind it.
    bool written = stream.setPosition(0) && stream.truncate().wasOk();
    if (written) {
        const juce::Image image = dialog.createComponentSnapshot(dialog.getLocalBounds(), true, 1.0f);
        juce::PNGImageFormat png;
        written = png.writeImageToStream(image, stream);
        // Up to 32768 bytes may still wait in the buffer, so a disk error can first appear at this
        // flush; the status is read only afterwards.
        stream.flush();
        written = written && stream.getStatus().wasOk();
    }
    if (!written)
        throw std::runtime_error("Could not capture bounce options layout.");
}

namespace delivery_check {

void checkBouncesAndLayout(const ExportCheckFixture& fixture)
{
    projectBounce(fixture);
    const DeliveryService service(constantAudioRenderer());
    preparedBounces(fixture, service);
    const auto de = sharedEffects(fixture);
    frozenSource(fixture, service);
    // An unset or empty variable skips the picture. A relative name is resolved against the
    // current folder. The picture comes before smallDisplay, which changes the dialog's width to
    // 535.
    if (const char* capture = std::getenv("VELMORA_BOUNCE_OPTIONS_CAPTURE"); capture != nullptr && *capture != '\0')
        captureBounceOptions(*de,
                             juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(capture)));
    smallDisplay(*de);
}

} // namespace delivery_check

} // namespace velmora::selfchecks
