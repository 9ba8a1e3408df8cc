// The start page of an isolated workspace: its recent rows and their states, the
// template cards and their commands, and the layout at the width breakpoints.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "project_templates/project_templates.h"
#include "theme/theme_state.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

struct HomeWorkspace : tests::DesktopWorkspace {
    tests::ScratchFolder folder;
    std::vector<int> commands;

    HomeWorkspace()
    {
        workspace->mainMenuCommands = [this](int id) { commands.push_back(id); };
    }
    StartPage& page() { return *workspace->startPage; }
    StartPage::Content& content() { return page().content(); }
    juce::File project(int i, bool create)
    {
        const juce::File file(juce::String((folder / ("Song " + std::to_string(i) + ".vlm")).string()));
        if (create)
            file.replaceWithText("{}");
        return file;
    }
};

TEST(StartPage, RecentRowsShowAtMostSixAndCountTheRest)
{
    HomeWorkspace w;
    auto& content = w.content();
    EXPECT_TRUE(content.rows.empty());
    EXPECT_EQ(content.recentTitle.getText(), "Recent projects");
    EXPECT_TRUE(content.recentHint.isVisible());
    EXPECT_FALSE(content.clearList.isVisible());
    EXPECT_FALSE(content.recentRowHint.isVisible());

    for (int i = 0; i < 9; ++i)
        w.ws().rememberRecentProject(w.project(i, true)); // refreshes the page at once
    EXPECT_EQ(content.rows.size(), 6u);
    EXPECT_EQ(content.recentTitle.getText(), "Recent projects  (9, more in File > Open recent)");
    EXPECT_FALSE(content.recentHint.isVisible());
    EXPECT_TRUE(content.clearList.isVisible());
    EXPECT_EQ(content.rows[0]->name, "Song 8"); // newest first
    EXPECT_TRUE(content.rows[0]->detail.startsWith("Saved"));

    EXPECT_FALSE(content.refreshRecentList()); // nothing changed: the rows stay
    w.ws().forgetRecentProject(w.project(8, false));
    EXPECT_EQ(content.recentTitle.getText(), "Recent projects  (8, more in File > Open recent)");
    w.ws().clearRecentProjects();
    EXPECT_TRUE(content.rows.empty());
}

TEST(StartPage, AMissingProjectIsCheckedThenMarked)
{
    HomeWorkspace w;
    auto& content = w.content();
    const juce::File gone = w.project(1, false);
    addRecentProject(w.ws().recentProjectsFile(), gone, juce::Time::currentTimeMillis());
    ASSERT_TRUE(content.refreshRecentList());
    ASSERT_EQ(content.rows.size(), 1u);
    EXPECT_EQ(content.rows[0]->detail, "Checking...");
    EXPECT_TRUE(content.rows[0]->available);

    // A forced check starts once no other check runs (the page's own may still be running).
    ASSERT_TRUE(tests::pumpUntil([&] {
        if (recentProjectState(*w.ws().recentStatus(), gone.getFullPathName()).checked)
            return true;
        w.ws().checkRecentProjects(w.ws().loadRecentProjects(), true);
        return false;
    }));
    ASSERT_TRUE(content.refreshRecentList());
    EXPECT_EQ(content.rows[0]->detail, "Not found");
    EXPECT_FALSE(content.rows[0]->available);
    EXPECT_TRUE(content.rows[0]->getTooltip().endsWith("Click to remove it from the list."));
}

TEST(StartPage, EveryTemplateButBlankHasACardWithItsOwnCommands)
{
    HomeWorkspace w;
    const auto& templates = projectTemplates();
    const auto& cards = w.content().cards;
    ASSERT_EQ(cards.size(), templates.size() - 1);
    std::size_t card = 0;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        if (templates[i].id == "blank")
            continue;
        w.commands.clear();
        cards[card]->create.onClick();
        cards[card]->demo.onClick();
        EXPECT_EQ(w.commands, (std::vector<int>{10000 + static_cast<int>(i), 11000 + static_cast<int>(i)}));
        EXPECT_EQ(cards[card]->getName(), juce::String(templates[i].name) + " template");
        ++card;
    }
    EXPECT_TRUE(std::any_of(cards.begin(), cards.end(), [](const auto& c) { return !c->previewNotes.empty(); }));
    for (const auto& c : cards)
        for (const auto& note : c->previewNotes) {
            EXPECT_GE(note.pitch, 0.0f);
            EXPECT_LE(note.pitch, 1.0f);
            EXPECT_LT(note.start, 1.0f);
        }
}

// A card previews each note its demo plays in the first four bars once: the notes of
// every track (the performance its clips expand to), not those notes and the clips again.
TEST(StartPage, ACardPreviewsEachNoteOfItsDemosFirstFourBarsOnce)
{
    HomeWorkspace w;
    const auto& templates = projectTemplates();
    const auto& cards = w.content().cards;
    std::size_t card = 0;
    for (const auto& entry : templates) {
        if (entry.id == "blank")
            continue;
        SCOPED_TRACE(entry.id);
        ASSERT_LT(card, cards.size());
        const auto& preview = cards[card++]->previewNotes;
        std::size_t expected = 0;
        for (const Track& track : createProjectFromTemplate(entry.id, true, "").tracks)
            expected += static_cast<std::size_t>(std::count_if(
                track.notes.begin(), track.notes.end(), [](const Note& note) { return note.startTick < 15'360; }));
        EXPECT_EQ(preview.size(), expected);
        std::set<std::tuple<float, float, float, int>> distinct;
        for (const auto& note : preview)
            distinct.insert({note.start, note.length, note.pitch, note.row});
        EXPECT_EQ(distinct.size(), preview.size());
    }
}

TEST(StartPage, LayoutFollowsTheWidthBreakpoints)
{
    HomeWorkspace w;
    auto& page = w.page();
    auto& content = w.content();
    struct Case {
        int pageWidth;
        int viewX, viewWidth, contentWidth, columns;
        bool sideBySide;
    };
    const Case cases[] = {
        {1000, 18, 964, 952, 2, true},
        {1040, 18, 1004, 992, 3, true},
        {300, -16, 332, 320, 1, false},
    };
    for (const Case& c : cases) {
        page.setSize(c.pageWidth, 800);
        EXPECT_EQ(page.viewport().getX(), c.viewX) << c.pageWidth;
        EXPECT_EQ(page.viewport().getWidth(), c.viewWidth) << c.pageWidth;
        EXPECT_EQ(content.getWidth(), c.contentWidth) << c.pageWidth;
        int columns = 0;
        for (const auto& card : content.cards)
            if (card->getY() == content.cards[0]->getY())
                ++columns;
        EXPECT_EQ(columns, c.columns) << c.pageWidth;
        EXPECT_EQ(content.recentPanel.getY() == content.studioPanel.getY(), c.sideBySide) << c.pageWidth;
    }
    EXPECT_EQ(content.guidePanel.getHeight(), 350); // 320 wide: the guide in one column

    // The file buttons go to the hero's action column from a content width of 900.
    content.setSize(900, 2000);
    EXPECT_EQ(content.newProject.getWidth(), 250);
    EXPECT_GT(content.openProject.getY(), content.newProject.getY());
    content.setSize(899, 2000);
    EXPECT_EQ(content.openProject.getY(), content.newProject.getY());
    EXPECT_LT(content.newProject.getRight(), content.openProject.getX());
}

TEST(StartPage, ANarrowRowStillDrawsItsBadgeInTheColourOfItsState)
{
    HomeWorkspace w;
    struct Case {
        RecentProjectStatus::State state;
        int paletteIndex;
    };
    const Case cases[] = {{{true, true, 0}, 8}, {{true, false, 0}, 19}};
    for (const Case& c : cases) {
        StartPage::RecentRow row(w.ws(), w.project(1, false), c.state);
        row.setSize(200, 46);
        const juce::Image image = row.createComponentSnapshot(row.getLocalBounds(), true, 1.0f);
        // The badge (36 x 22) sits 13 in from the left, centred vertically; its top-left inside is plain fill.
        const juce::Colour badge = image.getPixelAt(16, 15);
        EXPECT_EQ(badge.getARGB() & 0xffffffu, themePaletteColour(static_cast<std::size_t>(c.paletteIndex)))
            << c.paletteIndex;
    }
}

// The glyphs a component paints, in order, with where each lands: a software renderer
// that also notes every glyph it draws inside the clip.
class GlyphRecorder final : public juce::LowLevelGraphicsSoftwareRenderer {
public:
    explicit GlyphRecorder(const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer(image) {}
    void drawGlyph(int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto font = getFont();
        const float x = transform.getTranslationX(), baseline = transform.getTranslationY();
        if (clipRegionIntersects(juce::Rectangle<float>(x, baseline - font.getAscent(), 1.0f, font.getHeight())
                                     .getSmallestIntegerContainer()))
            painted.push_back({glyphNumber, x, baseline});
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyphNumber, transform);
    }
    struct Glyph {
        int number;
        float x, baseline;
    };
    std::vector<Glyph> painted;
};

// Whether `label` paints every visible character of its text, in order, each glyph wholly
// inside the label: what a user reads there.
::testing::AssertionResult paintsEveryCharacter(juce::Label& label)
{
    const juce::Image image(juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
    GlyphRecorder recorder(image);
    {
        juce::Graphics g(recorder);
        label.paintEntireComponent(g, true);
    }
    const auto font = label.getLookAndFeel().getLabelFont(label);
    juce::Array<int> numbers;
    juce::Array<float> offsets;
    const auto visible = label.getText().removeCharacters(" \t\r\n");
    font.getGlyphPositions(visible, numbers, offsets);
    std::vector<int> expected(numbers.begin(), numbers.end());
    std::vector<int> painted;
    float lastBottom = 0.0f;
    for (const auto& glyph : recorder.painted) {
        painted.push_back(glyph.number);
        lastBottom = glyph.baseline + font.getDescent();
        if (lastBottom > static_cast<float>(label.getHeight()) + 0.5f
            || glyph.x >= static_cast<float>(label.getWidth()))
            return ::testing::AssertionFailure()
                << "a glyph out of the label's " << label.getWidth() << " by " << label.getHeight() << " px";
    }
    if (painted != expected)
        return ::testing::AssertionFailure() << painted.size() << " of " << expected.size() << " glyphs painted at "
                                             << label.getWidth() << " by " << label.getHeight() << " px";
    // As tall as the lines it paints: no empty line under them.
    if (static_cast<float>(label.getHeight()) - lastBottom >= font.getHeight())
        return ::testing::AssertionFailure()
            << "the last line ends at " << lastBottom << " of " << label.getHeight() << " px";
    return ::testing::AssertionSuccess();
}

// The settings notice names folders of any letters and length; at the window's default
// and smallest widths its height holds every line its sentence wraps to.
TEST(StartPage, TheSettingsNoticeIsAsTallAsItsSentenceWrapsAtAnyPath)
{
    HomeWorkspace w;
    auto& page = w.page();
    auto& notice = w.content().settingsNotice;
    // Folders of wide and narrow letters, with and without spaces, of one to 25 letters a
    // part; the first is one a fitted text cut in its last line however tall its label.
    juce::StringArray folders{"/_rillll--.-fjt.-itlr./rti1.1j-__/-f/fl_.1rtf/l-_r-l111ll__t_jr___-tt/rt--rf-_ftrtf.-r."
                              "_.1/-trj_-t-ril.lj.jr_i...rt/.config/Velmora"};
    juce::Random random(161);
    const juce::String letters[] = {"abcdefghijklmnopqrstuvwxyz", "WMQOGDHNUABCK", "iljtfr1.-_", "0123456789 ab"};
    for (int i = 0; i < 300; ++i) {
        juce::String folder;
        const auto& pool = letters[i % 4];
        for (int part = 0, parts = 2 + random.nextInt(6); part < parts; ++part) {
            folder << "/";
            for (int n = 0, length = 1 + random.nextInt(25); n < length; ++n)
                folder << pool[random.nextInt(pool.length())];
        }
        folders.add(folder + "/.config/Velmora");
    }
    int checked = 0;
    for (const auto& folder : folders) {
        const juce::String sentence = "Velmora cannot use this place in its settings folder " + folder
            + ": RecentProjects.json (owned by another user). Your projects open and save as usual, and the recent "
              "projects list is off for this session. To give back to this user what the user root keeps there, an "
              "administrator runs: sudo chown -R nobody: "
            + folder + " (then start Velmora again).";
        notice.setText(sentence, juce::dontSendNotification);
        notice.setVisible(true);
        for (const int width : {1440, 960}) {
            page.setSize(width, 800);
            w.content().resized();
            ASSERT_TRUE(notice.getWidth() > 0);
            EXPECT_TRUE(paintsEveryCharacter(notice)) << sentence << " at a page of " << width << " px";
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2 * folders.size());
}

TEST(StartPage, FileCommandShowsItAndItsContinueButtonHidesIt)
{
    HomeWorkspace w;
    EXPECT_FALSE(w.ws().isStartPageShowing()); // a check's workspace starts on the editors
    w.ws().showStartPage(true);
    EXPECT_TRUE(w.ws().isStartPageShowing());
    EXPECT_EQ(w.page().getY(), 44); // below the workspace's top band
    w.content().continueProject.onClick();
    EXPECT_FALSE(w.ws().isStartPageShowing());
}

} // namespace
} // namespace velmora::desktop
