#pragma once

// The start page ("Home"): a scrollable page over the workspace with the welcome
// header and file actions, the recent projects, the audio and plug-in setup, one
// card per project template and a short guide. Its buttons run main-menu commands;
// its own behaviour is the recent list, the setup summary and the template previews.
// Message thread only; the recent-project check meets it through the shared status.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/workspace/projects/recent_projects.h"

namespace velmora {
struct ProjectTemplate;
}

namespace velmora::desktop {

class Workspace;

// The program's logo, drawn in code: the start page's header and the workspace's top band show it.
juce::Image makeVelmoraLogo();

// Text, font, palette colour 5 (6 when muted), top-left, no border, never squeezed.
void styleStartPageLabel(juce::Label& label, const juce::String& text, float size, bool bold, bool muted);

// The gap above the settings notice, while it shows; the notice is as tall as its
// sentence needs at the page's width (startPageNoticeHeight).
inline constexpr int startPageNoticeGap = 16;
// The notice's side margins on the page.
inline constexpr int startPageNoticeMargin = 22;

// The height that shows the notice's whole text in its own font at the page's content
// width `pageWidth`, as the notice paints it: wrapped at word breaks, a word longer than
// a line broken where the line ends.
int startPageNoticeHeight(juce::Label& notice, int pageWidth);

class StartPage final : public juce::Component, private juce::Timer {
public:
    class RecentRow final : public juce::Button { // a juce::Button is its own tooltip client
    public:
        RecentRow(Workspace& workspace, const juce::File& location, const RecentProjectStatus::State& state);
        void showMenu();
        const juce::File& location() const noexcept { return project; }
        // Whether the existence check has reported on this project yet.
        bool isChecked() const noexcept { return checked; }
        bool available = true;
        juce::String name, folder, detail;

        void mouseDown(const juce::MouseEvent& event) override;
        void mouseUp(const juce::MouseEvent& event) override;
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    private:
        juce::Component::SafePointer<Workspace> workspace;
        juce::File project;
        bool checked = false;
        bool rightPress = false;
    };

    class TemplateCard final : public juce::Component {
    public:
        struct PreviewNote {
            float start = 0.0f; // fraction of four 4/4 bars
            float length = 0.0f;
            float pitch = 0.0f; // 0-1
            int row = 0;
        };
        TemplateCard(Workspace& workspace, const ProjectTemplate& entry, int index);
        void resized() override;
        void paint(juce::Graphics& g) override;

        juce::Label title, detail, description;
        juce::TextButton create{"Create project"}, demo{"Open demo"};
        std::vector<PreviewNote> previewNotes;
        int previewRows = 1;
    };

    class Content final : public juce::Component {
    public:
        explicit Content(Workspace& workspace);
        // Rebuilds the recent rows when the list, their states or the day changed;
        // refreshes the setup summary in any case. True when the rows were rebuilt.
        bool refreshRecentList();
        void resized() override;
        void paint(juce::Graphics& g) override;

        Workspace& workspace;
        juce::Image logo;
        juce::Label title, subtitle, version;
        juce::TextButton newProject{"New blank project"}, openProject{"Open project..."},
            continueProject{"Continue current project"};
        juce::Label recentTitle, recentHint, recentRowHint;
        juce::TextButton clearList{"Clear list"};
        std::vector<std::unique_ptr<RecentRow>> rows;
        juce::String signature;
        juce::Label studioTitle;
        juce::Label studioKeys[4], studioValues[4];
        juce::TextButton settings{"Audio / MIDI settings"}, scan{"Scan VST3 plug-ins"}, guide{"User guide"};
        juce::Label templatesTitle, templatesHint;
        std::vector<std::unique_ptr<TemplateCard>> cards;
        juce::Label guideTitle, guideHint;
        std::vector<std::pair<std::unique_ptr<juce::Label>, std::unique_ptr<juce::Label>>> guideRows;
        juce::TextButton shortcuts{"All keyboard shortcuts (F1)"};
        // Under the header while a place of the settings folder is off for the session:
        // the sentence that says which and what is off.
        juce::Label settingsNotice;
        juce::Rectangle<int> hero, recentPanel, studioPanel, guidePanel;
    };

    explicit StartPage(Workspace& workspace);
    ~StartPage() override;

    Content& content() noexcept { return page; }
    juce::Viewport& viewport() noexcept { return view; }
    // Rebuilds the recent list and lays the page out again when it changed.
    void refresh();

    void resized() override;
    void paint(juce::Graphics& g) override;
    void visibilityChanged() override;
    // Follows the workspace's size until the workspace layout places the page itself.

private:
    static void connectCommand(juce::Button& button, Workspace& workspace, int id);
    void timerCallback() override;

    Content page;
    juce::Viewport view;
};

} // namespace velmora::desktop
