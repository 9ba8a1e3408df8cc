#pragma once

// The "Routing" side panel: one row per channel (tracks, then buses and returns) with
// its output and sends; "+ Bus" and "+ Return" add a routing node, and a click on a row
// opens the channel's routing menu. Every change is one edit of the song; the
// listening solo of buses and returns lives only in the engine. The panel keeps no
// copy of the song: rows and menus are read from the current document. Message thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/workspace_shell.h"
#include "model/routing/routing.h"

namespace velmora::desktop {

// One entry of a routing menu; its item id is its 1-based position in the list.
// Kinds: 0 output, 1 post-fader send, 2 pre-fader send, 3 sidechain send, 4 send level,
// 5 enable or disable a send, 6 remove a send, 7 remove the bus or return,
// 8 switch pre/post fader, 9 listening solo.
struct RoutingMenuAction {
    int kind = 0;
    std::string target;
    std::optional<Send> send;
};

// "Return 1 -12.0 dB [post]  ", or "No sends".
juce::String routingSendsText(const Song& song, const std::vector<Send>& sends);

class RoutingEditor final : public juce::Component, public juce::ListBoxModel {
public:
    static constexpr int rowHeight = 36;

    explicit RoutingEditor(WorkspaceShell& shell);
    ~RoutingEditor() override;

    void sync();

    // The menu of the channel at `row` and the actions behind its items.
    struct Menu {
        juce::PopupMenu menu;
        std::vector<RoutingMenuAction> actions;
        std::string channelId;
    };
    std::optional<Menu> buildMenu(int row) const;
    // What a chosen item r (1-based) does, unless another document opened meanwhile.
    void performAction(const std::string& channelId, const std::vector<RoutingMenuAction>& actions,
                       std::uint64_t sessionIdentity, int r);
    void showSendLevelDialog(const std::string& channelId, const Send& send);

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton busButton{"+ Bus"}, returnButton{"+ Return"};
    juce::Label soloLabel;
    juce::ListBox channelList;

private:
    bool isSoloed(const std::string& nodeId) const;
    void addNode(bool isReturn);

    WorkspaceShell& shell;
};

} // namespace velmora::desktop
