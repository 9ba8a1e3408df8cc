// Opening one slot's live plug-in editor. The window's callbacks hold only a safe
// pointer to the workspace and the session of the moment of opening: a window that
// outlives its project finds it gone and refuses to write into another one.

#include <algorithm>

#include "desktop/workspace/plugins/plugin_offers.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "plugins/limiter_input_gain.h"

namespace velmora::desktop {

namespace {

// The effects of a track, bus or return, or (empty id) of the master; null when gone.
template <class SongType>
auto ownerChain(SongType& song, const std::string& ownerId) -> decltype(&song.masterEffects)
{
    if (ownerId.empty())
        return &song.masterEffects;
    for (auto& track : song.tracks)
        if (track.id == ownerId)
            return &track.effects;
    for (auto& node : song.routingNodes)
        if (node.id == ownerId)
            return &node.effects;
    return nullptr;
}

} // namespace

void Workspace::showOwnerPlugin(const std::string& ownerId, const std::string& slotId)
{
    // The editor is the instrument's, not the output's: without an output it opens all
    // the same, on the song loaded without a device, and the status line says why
    // nothing sounds.
    juce::String withoutOutput;
    try {
        ensureAudioEngineReady();
    } catch (const std::exception& failure) {
        if ((isolated && !audioDeviceInCheck) || engine.isLiveOutputReady())
            throw;
        if (!engine.isLoaded())
            loadCurrentSong(false);
        withoutOutput = juce::String::fromUTF8(failure.what());
    }
    const juce::Component::SafePointer<Workspace> self(this);
    const std::uint64_t identity = documentSession.identity();

    auto onState = [self, ownerId, identity](const PluginState& state) {
        if (self == nullptr)
            throw StaleEdit("The plug-in's project window has closed.");
        commitPluginEditorState(self->session(), identity, ownerId, state.id, state);
        // What is played from now on is recovered with the sound it was heard with.
        self->refreshRecentMidiPluginState(ownerId, state.id, state);
        self->refresh();
    };
    auto onLimiter = [self, ownerId, slotId, identity] {
        if (self == nullptr || !self->canEdit() || self->session().identity() != identity)
            return;
        Workspace& ws = *self;
        ws.runGuarded([&] {
            std::string insertId;
            ws.edit([&](Song& copy) {
                auto* chain = ownerChain(copy, ownerId);
                if (chain == nullptr)
                    throw StaleEdit("The limiter's channel no longer exists.");
                insertId = addLimiterInputGain(*chain, slotId);
            });
            if (insertId.empty())
                return;
            const auto* chain = ownerChain(ws.currentSong(), ownerId);
            if (chain == nullptr)
                return;
            const auto limiter =
                std::find_if(chain->begin(), chain->end(), [&](const PluginState& e) { return e.id == slotId; });
            if (limiter != chain->end() && limiter != chain->begin() && std::prev(limiter)->id == insertId)
                ws.showOwnerPlugin(ownerId, slotId);
        });
    };
    auto canSave = [self, identity] {
        return self != nullptr && self->session().identity() == identity && !self->isJobRunning()
            && self->trackRecording == nullptr && !self->live().isRecording() && !self->quickRecorder().isRecording();
    };
    if (currentSong().findPluginSlot(ownerId, slotId) == nullptr
        || !engine.showPluginEditor(ownerId, slotId, std::move(onState), std::move(onLimiter), std::move(canSave)))
        throw std::runtime_error("This plug-in is bypassed, missing, or has no active editor.");
    if (withoutOutput.isNotEmpty())
        showStatus(withoutOutput);
}

void Workspace::showPlugin(const std::string& slotId)
{
    const Track* track = selectedTrack();
    if (track == nullptr)
        throw std::runtime_error("Select a track before opening its plug-in.");
    showOwnerPlugin(track->id, slotId);
}

} // namespace velmora::desktop
