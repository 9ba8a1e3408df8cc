// The start page's geometry and drawing: one column that adapts to the content
// width W at the breakpoints 640, 700, 860, 900 and 980.

#include <algorithm>
#include <cmath>

#include "desktop/workspace/home/start_page.h"
#include "theme/theme_state.h"
#include "theme/wrapped_label_text.h"

namespace velmora::desktop {

namespace {

juce::Colour pageColour(std::size_t index)
{
    // juce::Colour reads the top byte as alpha; setting it makes the colour opaque whatever that
    // byte of the palette value holds.
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

// A panel of the page: rounded, raised panels lighter, outlined more strongly in high contrast.
void fillPaletteRect(juce::Graphics& g, juce::Rectangle<int> area, bool raised)
{
    const auto r = area.toFloat();
    g.setColour(pageColour(raised ? 2 : 1));
    g.fillRoundedRectangle(r, 8.0f);
    g.setColour(pageColour(isHighContrastTheme() ? 4 : 20));
    // The stroke is centred on its path, so the half-pixel inset keeps the whole one-pixel outline
    // inside the area.
    g.drawRoundedRectangle(r.reduced(0.5f), 8.0f, 1.0f);
}

int sectionHeight(int width, std::size_t rowCount)
{
    // The section keeps room for three rows even when the list is shorter, and stops growing at
    // six.
    const int n = std::clamp(static_cast<int>(rowCount), 3, 6);
    // Side by side, the taller panel decides: four rows need 280, so the studio's 302 wins, while
    // five rows need 330. Stacked, the heights add up: n * 50 + 80 for the recent list, a gap of
    // 16 and 302 for the studio make n * 50 + 398.
    return width >= 860 ? std::max(302, n * 50 + 80) : n * 50 + 398;
}

int cardColumns(int width)
{
    return width >= 980 ? 3 : (width >= 640 ? 2 : 1);
}

} // namespace

int startPageNoticeHeight(juce::Label& notice, int pageWidth)
{
    // The fewest lines (two at least, however short the sentence) in which the notice, a
    // wrapping label, paints every word in its own font: measured by the arrangement it
    // paints with, in the font and at the width it paints at.
    const auto font = notice.getLookAndFeel().getLabelFont(notice);
    // These are the margins Content::resized takes off the notice. If the two differed, the text
    // would be measured at another width than it is painted at.
    const int width = std::max(1, pageWidth - 2 * startPageNoticeMargin);
    // The limit ends the search for a text that never fits; the result is then the height for 40
    // lines.
    constexpr int mostLines = 40;
    int height = 0;
    for (int lines = 2; lines <= mostLines; ++lines) {
        height = static_cast<int>(std::ceil(static_cast<float>(lines) * font.getHeight())) + 2;
        const auto arranged =
            arrangeWrappedText(notice.getText(), font, {0, 0, width, height}, notice.getJustificationType());
        // A height counts only if the whole text was placed at the full font size; a text that had
        // to shrink to fit needs another line.
        if (arranged.whole && arranged.fontHeight == font.getHeight())
            break;
    }
    return height;
}

void StartPage::resized()
{
    // A window 1000 wide gives 952 + 12 = 964. The scroll bar's thickness is taken off below
    // whether or not the bar shows, so its appearing does not change the layout width.
    const int viewWidth = std::clamp(getWidth() - 48, 320, 1180) + 12;
    const int viewHeight = std::max(0, getHeight() - 32);
    view.setBounds((getWidth() - viewWidth) / 2, 20, viewWidth, viewHeight);
    const int w = std::max(1, viewWidth - view.getScrollBarThickness());
    const int columns = cardColumns(w);
    // The division rounds up: seven cards in three columns give (7 + 2) / 3 = 3 lines.
    const int cardRows = (static_cast<int>(page.cards.size()) + columns - 1) / columns;
    // This sum must match what Content::resized cuts from the column, so a changed height there
    // has to be changed here too. The difference of 30 at 900 is the taller hero, and that of 112
    // at 700 is the taller guide. In each case 24 pixels stay free below the guide.
    const int height = sectionHeight(w, page.rows.size()) + cardRows * 228 + (w >= 900 ? 404 : 434)
        + (w >= 700 ? 112 : 224)
        + (page.settingsNotice.isVisible() ? startPageNoticeGap + startPageNoticeHeight(page.settingsNotice, w) : 0);
    // A new size makes JUCE call Content::resized; an unchanged one does not, so a change that
    // keeps the size needs its own layout call.
    page.setSize(w, height);
}

void StartPage::paint(juce::Graphics& g)
{
    g.fillAll(pageColour(0));
}

// The rectangle r is what is left of the column, and each section cuts its part from the top, so
// the order of the steps is the order on the page. The panel rectangles are kept as members
// because paint draws the panels from them.
void StartPage::Content::resized()
{
    const int w = getWidth();
    auto r = getLocalBounds();

    // 1. The hero: logo, title, subtitle, the file buttons and the version.
    hero = r.removeFromTop(w >= 900 ? 136 : 166);
    auto inner = hero.reduced(22, 18);
    auto text = inner;
    // Room for the logo, which is no child component: paint draws it 100 pixels wide at this same
    // left edge.
    text.removeFromLeft(100);
    text.removeFromLeft(18);
    juce::Rectangle<int> actions;
    if (w >= 900)
        actions = text.removeFromRight(250);
    title.setBounds(text.removeFromTop(40));
    subtitle.setBounds(text.removeFromTop(24));
    text.removeFromTop(6);
    juce::TextButton* fileButtons[] = {&newProject, &openProject, &continueProject};
    if (w < 900) {
        auto row = text.removeFromTop(30);
        // The 16 pixels are the two gaps of 8 between three buttons; a width of 500 gives 161
        // each.
        const int each = (text.getWidth() - 16) / 3;
        for (auto* button : fileButtons) {
            button->setBounds(row.removeFromLeft(each));
            row.removeFromLeft(8);
        }
        text.removeFromTop(10);
        version.setBounds(text.removeFromTop(18));
    } else {
        version.setBounds(text.removeFromTop(20));
        // Three buttons of 30 with gaps of 6 take 102 pixels. The inner hero is 100 high here, so
        // the stack starts one pixel above it and stays centred.
        int y = inner.getY() + (inner.getHeight() - 102) / 2;
        for (auto* button : fileButtons) {
            button->setBounds(actions.getX(), y, actions.getWidth(), 30);
            y += 36;
        }
    }

    // StartPage::resized tests the same visibility when it adds up the page's height, so showing
    // or hiding the notice calls for a new run of both.
    if (settingsNotice.isVisible()) {
        r.removeFromTop(startPageNoticeGap);
        settingsNotice.setBounds(
            r.removeFromTop(startPageNoticeHeight(settingsNotice, w)).reduced(startPageNoticeMargin, 0));
    }

    // 2-3. Recent projects and the studio, side by side or stacked.
    r.removeFromTop(16);
    auto section = r.removeFromTop(sectionHeight(w, rows.size()));
    if (w < 860) {
        const int n = std::clamp(static_cast<int>(rows.size()), 3, 6);
        // With four rows the stacked section is 598 high: 280 go here, 16 to the gap and 302 to
        // the studio.
        recentPanel = section.removeFromTop(std::min(section.getHeight(), n * 50 + 80));
        section.removeFromTop(16);
        studioPanel = section;
    } else {
        recentPanel = section.removeFromLeft(std::min(w, static_cast<int>(w * 0.6)));
        section.removeFromLeft(16);
        studioPanel = section;
    }

    // 4. The recent panel.
    auto recent = recentPanel.reduced(14, 12);
    auto header = recent.removeFromTop(std::min(30, recent.getHeight()));
    auto clearArea = header.removeFromRight(std::min(96, recent.getWidth()));
    clearList.setBounds(clearArea.withSizeKeepingCentre(96, 26));
    recentTitle.setBounds(header);
    recent.removeFromTop(4);
    // The hint is cut from the bottom before the rows are placed, so it stays at the panel's lower
    // edge however few rows there are.
    recentRowHint.setBounds(recent.removeFromBottom(18).reduced(4, 0));
    if (rows.empty())
        recentHint.setBounds(recent.removeFromTop(40).reduced(4, 0));
    for (auto& row : rows) {
        auto slot = recent.removeFromTop(50);
        // Two pixels off the top and bottom leave a row 46 high and a gap of 4 between neighbours,
        // where paint draws the separator.
        row->setBounds(slot.getX(), slot.getY() + 2, slot.getWidth(), slot.getHeight() - 4);
    }

    // 5. The studio panel.
    auto studio = studioPanel.reduced(14, 12);
    studioTitle.setBounds(studio.removeFromTop(30));
    studio.removeFromTop(10);
    for (int i = 0; i < 4; ++i) {
        auto line = studio.removeFromTop(30);
        const auto key = line.removeFromLeft(110);
        studioKeys[i].setBounds(key.getX(), key.getY() + 2, key.getWidth(), std::max(0, key.getHeight() - 2));
        studioValues[i].setBounds(line);
    }
    // From the title to the last button this column takes 274 pixels; the panel's 302 less its
    // insets leaves 278. Another line here needs a larger figure in sectionHeight.
    studio.removeFromTop(12);
    for (auto* button : {&settings, &scan, &guide}) {
        button->setBounds(studio.removeFromTop(30));
        studio.removeFromTop(4);
    }

    // 6-7. The template cards.
    r.removeFromTop(28);
    templatesTitle.setBounds(r.removeFromTop(28));
    templatesHint.setBounds(r.removeFromTop(34));
    const int columns = cardColumns(w);
    // One gap fewer than there are columns is taken off: 1000 pixels in three columns give (1000 -
    // 32) / 3 = 322 for a card.
    const int cardWidth = (w - 16 * columns + 16) / columns;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const int column = static_cast<int>(i) % columns;
        const int line = static_cast<int>(i) / columns;
        // The line step of 228 is the card's 212 plus a gap of 16; the page height counts with the
        // same step.
        cards[i]->setBounds((cardWidth + 16) * column, r.getY() + line * 228, cardWidth, 212);
    }
    const int cardRows = (static_cast<int>(cards.size()) + columns - 1) / columns;
    r.removeFromTop(cardRows * 228 + 12);

    // 8. The guide.
    guidePanel = r.removeFromTop(w >= 700 ? 238 : 350);
    juce::Rectangle<int> guideArea(guidePanel.getX() + 18, guidePanel.getY() + 14,
                                   std::max(0, guidePanel.getWidth() - 36), std::max(0, guidePanel.getHeight() - 28));
    guideTitle.setBounds(guideArea.removeFromTop(28));
    guideHint.setBounds(guideArea.removeFromTop(26));
    auto buttonLine = guideArea.removeFromBottom(30);
    shortcuts.setBounds(buttonLine.withWidth(std::min(240, buttonLine.getWidth())));
    const bool twoColumns = w >= 700;
    const int columnWidth = twoColumns ? (guideArea.getWidth() - 24) / 2 : guideArea.getWidth();
    for (std::size_t i = 0; i < guideRows.size(); ++i) {
        // The first four entries fill the left column and later ones the right. Two columns hold
        // eight entries; a ninth would land on the fifth. The single column's height also has room
        // for eight.
        const int column = twoColumns && i >= 4 ? 1 : 0;
        const int line = twoColumns ? static_cast<int>(i % 4) : static_cast<int>(i);
        const int x = guideArea.getX() + column * (columnWidth + 24);
        const int y = guideArea.getY() + line * 28;
        // The left label gets two fifths of the column, up to 190: a column of 400 gives 160, one
        // of 500 stops at 190.
        const int jobWidth = std::min({columnWidth, columnWidth * 2 / 5, 190});
        guideRows[i].first->setBounds(x, y, jobWidth, 26);
        guideRows[i].second->setBounds(x + jobWidth, y, columnWidth - jobWidth, 26);
    }
}

void StartPage::Content::paint(juce::Graphics& g)
{
    fillPaletteRect(g, hero, true);
    g.setColour(pageColour(8));
    g.fillRoundedRectangle(juce::Rectangle<float>(static_cast<float>(hero.getX() + 1),
                                                  static_cast<float>(hero.getY() + 18), 4.0f,
                                                  static_cast<float>(std::max(0, hero.getHeight() - 36))),
                           2.0f);
    if (logo.isValid()) {
        // The offset of 22 is the hero's side inset in resized, so the picture falls into the room
        // kept free there.
        const juce::Rectangle<float> square(static_cast<float>(hero.getX() + 22),
                                            static_cast<float>(hero.getCentreY() - 50), 100.0f, 100.0f);
        juce::Path clip;
        clip.addRoundedRectangle(square, 14.0f);
        // The saved state ends with this block and takes the rounded clip with it; otherwise the
        // panels below would be cut to the logo's square.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(clip);
        g.drawImage(logo, square, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }
    fillPaletteRect(g, recentPanel, false);
    fillPaletteRect(g, studioPanel, false);
    fillPaletteRect(g, guidePanel, false);
    g.setColour(pageColour(20));
    // Starting at the second row puts lines only between rows, so an empty or one-row list draws
    // none.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const float y = static_cast<float>(rows[i]->getY() - 1);
        g.drawHorizontalLine(static_cast<int>(y), static_cast<float>(recentPanel.getX() + 22),
                             static_cast<float>(recentPanel.getRight() - 22));
    }
}

void StartPage::RecentRow::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds();
    const bool focused = hasKeyboardFocus(false);
    if (highlighted || down || focused) {
        g.setColour(pageColour(down ? 18 : 17));
        g.fillRoundedRectangle(bounds.toFloat(), 6.0f);
    }
    if (focused) {
        g.setColour(pageColour(11));
        g.drawRoundedRectangle(bounds.reduced(1).toFloat(), 6.0f, 1.5f);
    }
    auto inner = bounds.reduced(12, 6);
    auto badgeSlot = inner.removeFromLeft(std::min(38, inner.getWidth()));
    const juce::Rectangle<int> badge(badgeSlot.getX() + (badgeSlot.getWidth() - 36) / 2,
                                     inner.getY() + (inner.getHeight() - 22) / 2, 36, 22);
    g.setColour(pageColour(available ? 8 : 19));
    g.fillRoundedRectangle(badge.toFloat(), 4.0f);
    g.setColour(pageColour(9));
    g.setFont(juce::Font(10.0f, juce::Font::bold));
    // Any extension other than vlmp gets the shorter badge.
    g.drawText(location().hasFileExtension("vlmp") ? "VLMP" : "VLM", badge.reduced(1), juce::Justification::centred,
               true);
    inner.removeFromLeft(std::min(10, inner.getWidth()));
    // The detail takes its room before the name does, so a long name or folder is cut short and
    // never runs under it.
    auto detailArea = inner.removeFromRight(std::min(170, inner.getWidth()));
    auto nameArea = inner;
    auto nameLine = nameArea.removeFromTop(std::min(nameArea.getHeight(), nameArea.getHeight() / 2 + 2));
    g.setColour(pageColour(available ? 5 : 19));
    g.setFont(juce::Font(14.0f, juce::Font::bold));
    // A minimum scale of 1 forbids squeezing the letters; text that is too long ends in an
    // ellipsis.
    g.drawFittedText(name, nameLine, juce::Justification::bottomLeft, 1, 1.0f);
    g.setColour(pageColour(6));
    g.setFont(juce::Font(12.0f));
    g.drawFittedText(folder, nameArea, juce::Justification::topLeft, 1, 1.0f);
    g.setColour(pageColour(available ? 6 : 12));
    g.drawFittedText(detail, detailArea, juce::Justification::centredRight, 1, 1.0f);
}

void StartPage::TemplateCard::resized()
{
    auto inner = getLocalBounds().reduced(14);
    auto top = inner.removeFromTop(24);
    detail.setBounds(top.removeFromRight(std::min(150, top.getWidth())));
    title.setBounds(top);
    // This space stays free of children for the preview, which paint draws from 42 to 106 inside
    // the free band from 38 to 110. Moving one means moving the other.
    inner.removeFromTop(72);
    auto buttons = inner.removeFromBottom(32);
    create.setBounds(buttons.removeFromLeft(std::min(buttons.getWidth(), (buttons.getWidth() - 8) / 2)));
    buttons.removeFromLeft(8);
    demo.setBounds(buttons);
    description.setBounds(inner.withTrimmedBottom(8));
}

void StartPage::TemplateCard::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds();
    fillPaletteRect(g, b, false);
    const int panelWidth = std::max(0, b.getWidth() - 28);
    g.setColour(pageColour(22));
    g.fillRoundedRectangle(juce::Rectangle<float>(static_cast<float>(b.getX() + 14), static_cast<float>(b.getY() + 42),
                                                  static_cast<float>(panelWidth), 64.0f),
                           5.0f);
    const float w = static_cast<float>(std::max(0, panelWidth - 12));
    // The notes start 6 pixels inside the preview's panel, which itself begins at 14; the 12 taken
    // off the width are this inset on both sides.
    const float x0 = static_cast<float>(b.getX() + 20);
    const float y0 = static_cast<float>(b.getY() + 47);
    g.setColour(pageColour(20));
    // The lines at one, two and three quarters of the width are the bar boundaries of the four-bar
    // preview.
    for (int i = 1; i <= 3; ++i) {
        const int x = static_cast<int>(x0 + w * static_cast<float>(i) / 4.0f);
        g.drawVerticalLine(x, y0, y0 + 54.0f);
    }
    for (const auto& note : previewNotes) {
        // Row 0 is opaque and later rows fade, though never below 0.45: with four rows the last
        // gets 0.55 / 4 + 0.45, about 0.59.
        const float alpha =
            static_cast<float>(previewRows - note.row) * 0.55f / static_cast<float>(previewRows) + 0.45f;
        g.setColour(pageColour(8).withAlpha(alpha));
        // Pitch 0 puts the three-pixel bar's top 49.5 below y0 and pitch 1 puts it 1.5 above. The
        // pixel taken off the length separates notes that follow each other directly, and the
        // minimum of 2 keeps very short ones visible.
        g.fillRoundedRectangle(x0 + w * note.start, y0 + 54.0f - 3.0f - note.pitch * 51.0f - 1.5f,
                               std::max(2.0f, w * note.length - 1.0f), 3.0f, 1.0f);
    }
}

} // namespace velmora::desktop
