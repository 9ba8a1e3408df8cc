/*
 * Puts a sentence before the session's text of what is off, then shows the status line and a box.
 * tellSettingsFolderOff assigns the same two strings outright, so a notice told before it can be
 * overwritten.
 */
#include "desktop/workspace/projects/running_copy_notice.h"

#include "desktop/shell/rules/report_boxes.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::tellRunningCopyNotice(const juce::String& sentence)
{
    if (sentence.isEmpty() || foldersOffSentence.contains(sentence))
        return;
    foldersOffSentence = foldersOffSentence.isEmpty() ? sentence : sentence + " " + foldersOffSentence;
    // Places that are off say more about this session; their line already points to Home.
    if (foldersOffStatus.isEmpty())
        foldersOffStatus = runningCopyNoticeStatus;
    showStatus(foldersOffStatus);
    juce::Component::SafePointer<Workspace> self(this);
    // The box opens from a later message, when the workspace may be gone or closing.
    juce::MessageManager::callAsync([self, sentence] {
        if (self != nullptr && !self->closing)
            showReport(juce::MessageBoxIconType::WarningIcon, runningCopyNoticeTitle, sentence, self.getComponent());
    });
}

} // namespace velmora::desktop
