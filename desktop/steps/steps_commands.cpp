// The row strips' selection and buttons, and the entry points of the bar, length and
// row commands and of sample drops. Those commands arrive with their own work; until
// then their buttons and keys do nothing.

#include "desktop/steps/steps_editor.h"
#include "model/song.h"

namespace velmora::desktop {

ChannelRack::RowControls::RowControls(ChannelRack& editor_) : editor(editor_)
{
    audition.setTooltip("Audition this sound");
    mute.setTooltip("Mute this sound across this track's patterns");
    solo.setTooltip("Solo this sound within this instrument");
    tools.setTooltip("Sound settings, fill or clear this row, rename, and Piano roll");
    for (juce::TextButton* button : {&audition, &mute, &solo, &tools})
        addAndMakeVisible(button);
    audition.onClick = [this] {
        select();
        const Track* track = editor.shell.selectedTrack();
        if (editor.shell.canEdit() && track != nullptr && track->id == editor.syncedTrackId
            && editor.shell.stepsSession().identity() == editor.syncedSession)
            editor.shell.runGuarded([this] { editor.audition(editor.soundingPitch(pitch)); });
    };
    mute.onClick = [this] { editor.rowMix(pitch, false); };
    solo.onClick = [this] { editor.rowMix(pitch, true); };
    tools.onClick = [this] {
        select();
        editor.showRowMenu(pitch);
    };
}

void ChannelRack::RowControls::select()
{
    editor.discardPendingEdits();
    editor.pitchSelected = pitch;
    editor.columnIndex = -1;
    editor.sync();
    editor.grabKeyboardFocus();
}

void ChannelRack::RowControls::mouseDown(const juce::MouseEvent& event)
{
    select();
    if (event.mods.isPopupMenu())
        editor.showRowMenu(pitch);
}

void ChannelRack::RowControls::mouseDoubleClick(const juce::MouseEvent&)
{
    select();
    editor.renameRow();
}

int ChannelRack::soundingPitch(int pitch) const
{
    const Track* track = shell.selectedTrack();
    return track != nullptr && !track->sharedKitOwnerId.empty() ? track->kitPadNote : pitch;
}

void ChannelRack::operation(int)
{
    discardPendingEdits();
}

void ChannelRack::showLengthMenu() {}

void ChannelRack::showRowMenu(int) {}

void ChannelRack::renameRow() {}

void ChannelRack::rowMix(int, bool) {}

void ChannelRack::audition(int) {}

bool ChannelRack::isInterestedInFileDrag(const juce::StringArray&)
{
    return false;
}

void ChannelRack::filesDropped(const juce::StringArray&, int, int) {}

} // namespace velmora::desktop
