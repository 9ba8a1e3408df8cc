/*
 * Gives each virtual of the host an inert body: a song handed in is dropped with identity 0, and
 * neither render callback runs.
 */
#include "desktop/shell/interfaces/workflow_host.h"

#include "model/song.h"

namespace velmora::desktop {

void WorkflowHost::showWorkflowEditor(int) {}

std::uint64_t WorkflowHost::auditionSong(Song)
{
    return 0;
}

void WorkflowHost::releaseAudition(std::uint64_t) {}

void WorkflowHost::releaseAuditionForRender(juce::String, std::shared_ptr<const Song>, std::function<void()>,
                                            std::function<void()>)
{}

} // namespace velmora::desktop
