// The content of the "Fades" dialog: per fade side a millisecond field, a curve
// chooser, duration presets and two shortcut buttons; a live envelope of the first
// selected clip; Apply, Cancel and "Remove both fades". A side the user never
// touched contributes nothing, so mixed values survive an Apply.

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "desktop/clips/fade_editor.h"
#include "model/audio/audio_clip_queries.h"
#include "theme/desktop_theme.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Sets the alpha byte to full, since juce::Colour reads its number as ARGB and a zero alpha would
// draw nothing.
juce::Colour palette(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

// A juce::String made directly from a char pointer expects plain ASCII, so literals with escaped
// UTF-8 bytes have to pass through here.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

const char* const mixedValue = "Mixed \xe2\x80\x94 keep each value";
const char* const mixedCurve = "Mixed \xe2\x80\x94 keep each curve";

juce::String milliseconds(double seconds)
{
    return juce::String(fadeMillisecondsText(seconds));
}

// The gain of the preview clip over the chosen range.
class FadeEnvelope : public juce::Component {
public:
    // Set by refresh() to the first clip with the current edits applied. While the input is
    // invalid it keeps the last state that passed.
    AudioClip clip;
    int view = 1; // 1 whole clip, 2 fade in, 3 fade out

    void paint(juce::Graphics& g) override
    {
        g.fillAll(palette(0));
        auto inner = getLocalBounds();
        inner.removeFromLeft(std::min(12, inner.getWidth()));
        inner.removeFromRight(std::min(12, inner.getWidth()));
        inner.removeFromTop(std::min(8, inner.getHeight()));
        inner.removeFromBottom(std::min(8, inner.getHeight()));
        const auto textRow = inner.removeFromBottom(std::min(22, inner.getHeight()));
        const auto plot = inner;

        const double duration = audioClipDurationSeconds(clip);
        double start = 0.0;
        double end = duration;
        // A fade view shows the fade plus a quarter of its length: a 2 s fade in gives the range 0
        // to 2.5 s. The range is at least 0.01 s, so a zero fade still has something to plot, and
        // at most the clip's duration.
        if (view == 2) {
            end = std::min(std::max(1.25 * clip.fadeIn, 0.01), duration);
        } else if (view == 3) {
            // Measured back from the clip's end: with a duration of 3 s and a fade out of 0.4 s
            // the plot starts at 2.5 s.
            start = duration - std::min(std::max(1.25 * clip.fadeOut, 0.01), duration);
        }

        g.setColour(palette(isHighContrastTheme() ? 4 : 20));
        g.drawRect(plot, 1);
        const int middle = plot.getY() + plot.getHeight() / 2;
        g.drawHorizontalLine(middle, static_cast<float>(plot.getX()), static_cast<float>(plot.getRight()));

        juce::Path path;
        const int width = plot.getWidth();
        // Runs up to and including width, so the last point falls exactly on the end time. For a
        // plot of zero width the divisor is 1 and only the start is sampled.
        for (int i = 0; i <= width; ++i) {
            const double t = start + i * (end - start) / std::max(width, 1);
            const float gain = audioClipFadeGain(clip, t);
            const float x = static_cast<float>(plot.getX() + i);
            // Screen y grows downwards, so gain 0 sits on the bottom edge, gain 1 on the top edge
            // and 0.5 on the middle line.
            const float y = static_cast<float>(plot.getBottom()) - static_cast<float>(plot.getHeight()) * gain;
            if (i == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        g.setColour(palette(11));
        g.strokePath(path, juce::PathStrokeType(2.0f));

        g.setColour(palette(6));
        g.setFont(11.0f);
        g.drawText(milliseconds(start) + " ms", textRow, juce::Justification::centredLeft, true);
        g.drawText(milliseconds(end) + " ms", textRow, juce::Justification::centredRight, true);
    }
};

// State of one fade side. The two edited flags, not the contents of the controls, decide whether
// the side contributes to an Apply.
struct FadeSideControls {
    juce::Label title;
    juce::Label unit;
    juce::Label description;
    juce::TextEditor length;
    juce::ComboBox curve;
    juce::ComboBox preset;
    juce::TextButton remove{"Remove"};
    juce::TextButton declick{"5 ms"};
    bool lengthEdited = false;
    bool curveEdited = false;
    // The full value behind a length set by a button or preset, valid only while the field still
    // shows exactText.
    std::optional<double> exactSeconds;
    juce::String exactText;
};

void name(juce::Component& component, const char* text)
{
    component.setName(text);
    component.setComponentID(text);
}

class FadeEditorPanel : public juce::Component {
public:
    // The draft must hold at least one clip, because its first clip is read here and again in
    // every refresh(). The callbacks capture references into the sides array, which lives as long
    // as the panel.
    FadeEditorPanel(FadeDraft movedDraft, std::function<void(const FadeEdits&)> movedApply)
        : draft(std::move(movedDraft)), applyCallback(std::move(movedApply))
    {
        setLookAndFeel(&theme);
        theme.setColour(juce::ListBox::backgroundColourId, palette(0));
        theme.setColour(juce::AlertWindow::backgroundColourId, palette(1));
        theme.setColour(juce::AlertWindow::textColourId, palette(5));
        theme.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
        setSize(680, 474);

        summary.setText(juce::String(static_cast<int>(draft.clips.size())) + utf8(" audio clip(s) \xc2\xb7 maximum ")
                            + milliseconds(draft.maximumFadeSeconds) + " ms per fade",
                        juce::dontSendNotification);
        addAndMakeVisible(summary);

        static const char* const names[2][7] = {
            {"Fade in", "fadeInMilliseconds", "fadeInCurve", "fadeInPreset", "removeFadeIn", "declickFadeIn", ""},
            {"Fade out", "fadeOutMilliseconds", "fadeOutCurve", "fadeOutPreset", "removeFadeOut", "declickFadeOut", ""},
        };
        for (int s = 0; s < 2; ++s) {
            FadeSideControls& side = sides[static_cast<std::size_t>(s)];
            side.title.setText(names[s][0], juce::dontSendNotification);
            side.unit.setText("ms", juce::dontSendNotification);
            name(side.length, names[s][1]);
            name(side.curve, names[s][2]);
            name(side.preset, names[s][3]);
            name(side.remove, names[s][4]);
            name(side.declick, names[s][5]);

            // Values are compared exactly, so two lengths that differ by less than the text shows
            // still count as mixed.
            bool same = true;
            bool sameCurve = true;
            const AudioClip& first = draft.clips.front();
            for (const AudioClip& clip : draft.clips) {
                same = same && (s == 0 ? clip.fadeIn == first.fadeIn : clip.fadeOut == first.fadeOut);
                sameCurve = sameCurve
                    && (s == 0 ? clip.fadeInCurve == first.fadeInCurve : clip.fadeOutCurve == first.fadeOutCurve);
            }
            // Passing false suppresses the change message, so filling in the stored value does not
            // mark the side as edited. For mixed values the field stays empty and shows the
            // placeholder.
            if (same)
                side.length.setText(milliseconds(s == 0 ? first.fadeIn : first.fadeOut), false);
            side.length.setTextToShowWhenEmpty(utf8(mixedValue), palette(6));
            side.length.getProperties().set("velmora.placeholder", utf8(mixedValue));
            side.length.setTooltip("Duration in milliseconds. Unedited fields keep their full stored precision.");
            // The field would keep Escape and do nothing with it: it goes on to the
            // dialog, which closes without changes.
            side.length.setEscapeAndReturnKeysConsumed(false);

            // JUCE keeps item id 0 for "nothing selected", so the mixed entry takes 1 and curves 0
            // to 3 take ids 2 to 5. Every conversion between id and curve adds or subtracts this
            // 2.
            side.curve.addItem(utf8(mixedCurve), 1);
            for (int curve = 0; curve < 4; ++curve)
                side.curve.addItem(fadeCurveName(curve), curve + 2);
            side.curve.setSelectedId(sameCurve ? (s == 0 ? first.fadeInCurve : first.fadeOutCurve) + 2 : 1,
                                     juce::dontSendNotification);

            side.preset.setTextWhenNothingSelected(utf8("Duration preset\xe2\x80\xa6"));
            // The item id is the duration itself, which the change handler divides by 1000 to get
            // seconds.
            for (int ms : {10, 25, 50, 100, 250, 500, 1000})
                side.preset.addItem(juce::String(ms) + " ms", ms);

            side.length.onTextChange = [this, &side] {
                side.lengthEdited = true;
                refresh();
            };
            side.curve.onChange = [this, &side] {
                side.curveEdited = true;
                refresh();
            };
            side.preset.onChange = [this, &side, s] {
                const int id = side.preset.getSelectedId();
                // Id 0 means that no preset is chosen, so there is no length to apply.
                if (id <= 0)
                    return;
                // A preset beyond the allowed maximum is shortened to it: 1000 ms with a maximum
                // of 0.4 s sets 0.4 s.
                setLength(s, std::min(id / 1000.0, draft.maximumFadeSeconds));
                // Shows "Duration preset…" again, so the same preset can be picked again.
                side.preset.setSelectedId(0, juce::dontSendNotification);
            };
            side.remove.onClick = [this, s] { setLength(s, 0.0); };
            side.declick.onClick = [this, &side, s] {
                // Id 2 is curve 0. The selection is made without a notification, so the edited
                // flag is set by hand, and the curve is in place before setLength() refreshes the
                // panel with both changes.
                side.curve.setSelectedId(2, juce::dontSendNotification);
                side.curveEdited = true;
                // With a maximum of 0.003 s the button sets 3 ms, not 5.
                setLength(s, std::min(draft.maximumFadeSeconds, 0.005));
            };
            for (juce::Component* control :
                 std::initializer_list<juce::Component*>{&side.title, &side.unit, &side.description, &side.length,
                                                         &side.curve, &side.preset, &side.remove, &side.declick})
                addAndMakeVisible(*control);
        }

        heading.setText(utf8("Envelope preview \xc2\xb7 first selected clip"), juce::dontSendNotification);
        name(view, "fadePreviewView");
        view.addItem("Whole clip", 1);
        view.addItem("Fade in", 2);
        view.addItem("Fade out", 3);
        view.setSelectedId(1, juce::dontSendNotification);
        hint.setText("Overlapping fade gains multiply. Mixed fields stay unchanged until edited.",
                     juce::dontSendNotification);
        name(removeBoth, "removeBothFades");
        name(applyButton, "applyFades");
        name(cancelButton, "cancelFades");
        // Not names of the dialog's own: identifiers that let a check find them.
        envelope.setComponentID("fadeEnvelope");
        status.setComponentID("fadeStatus");

        view.onChange = [this] {
            envelope.view = view.getSelectedId();
            envelope.repaint();
        };
        // Only the lengths change; the curves stay as chosen. Each call refreshes, so an invalid
        // fade out can still raise an error after the first call, until the second replaces it.
        removeBoth.onClick = [this] {
            setLength(0, 0.0);
            setLength(1, 0.0);
        };
        cancelButton.onClick = [this] { closeDialog(); };
        applyButton.onClick = [this] { apply(); };
        for (juce::Component* control : std::initializer_list<juce::Component*>{
                 &heading, &fadeSummary, &hint, &status, &view, &envelope, &removeBoth, &applyButton, &cancelButton})
            addAndMakeVisible(*control);
        // Gives the envelope its clip and fills in the descriptions, summary and button state
        // before the panel is first shown.
        refresh();
    }

    // The theme is a member and is destroyed before the Component base class, so the panel must
    // let go of it first.
    ~FadeEditorPanel() override { setLookAndFeel(nullptr); }

    // An empty optional means "keep each clip's own value". Invalid input leaves here as an
    // exception, so both callers run it inside a try block.
    FadeEdits collectEdits() const
    {
        FadeEdits edits;
        for (int s = 0; s < 2; ++s) {
            const FadeSideControls& side = sides[static_cast<std::size_t>(s)];
            std::optional<double> length;
            std::optional<int> curve;
            if (side.lengthEdited) {
                const juce::String text = side.length.getText();
                // While the text is still the one setLength() wrote, the stored number is used,
                // which avoids losing digits by parsing the displayed text. Once the user types
                // something else, the text counts.
                if (side.exactSeconds && text == side.exactText)
                    length = *side.exactSeconds;
                else
                    length = parseFadeLength(text.toStdString());
            }
            // Choosing the mixed entry again, id 1, yields no curve edit even though the flag is
            // set. Id 5 yields curve 3.
            if (side.curveEdited && side.curve.getSelectedId() > 1)
                curve = side.curve.getSelectedId() - 2;
            (s == 0 ? edits.fadeInSeconds : edits.fadeOutSeconds) = length;
            (s == 0 ? edits.fadeInCurve : edits.fadeOutCurve) = curve;
        }
        validateFadeEdits(draft, edits);
        return edits;
    }

    // Shared by the presets and the buttons. The text is set without a change message, so this
    // method marks the side as edited and refreshes by itself.
    void setLength(int s, double seconds)
    {
        FadeSideControls& side = sides[static_cast<std::size_t>(s)];
        side.lengthEdited = true;
        // Stored together with its text, as collectEdits() trusts the number only if the field
        // matches that text.
        side.exactSeconds = seconds;
        side.exactText = milliseconds(seconds);
        side.length.setText(side.exactText, false);
        refresh();
    }

    void refresh()
    {
        for (FadeSideControls& side : sides) {
            const int id = side.curve.getSelectedId();
            // Ids 3 to 5 give curves 1 to 3, and id 2 falls to curve 0. Id 1, the mixed entry,
            // gets the fixed sentence instead.
            side.description.setText(id < 2 ? juce::String("Each clip keeps its own curve.")
                                            : juce::String(fadeCurveDescription(id >= 3 && id <= 5 ? id - 2 : 0)),
                                     juce::dontSendNotification);
        }
        try {
            const FadeEdits edits = collectEdits();
            validateFadeEdits(draft, edits);
            // Works on a copy of the first clip, so the draft keeps the values from opening. A
            // side without an edit falls back to that clip's own value, even where the selection
            // is mixed.
            AudioClip preview = draft.clips.front();
            preview.fadeIn = edits.fadeInSeconds.value_or(preview.fadeIn);
            preview.fadeOut = edits.fadeOutSeconds.value_or(preview.fadeOut);
            preview.fadeInCurve = edits.fadeInCurve.value_or(preview.fadeInCurve);
            preview.fadeOutCurve = edits.fadeOutCurve.value_or(preview.fadeOutCurve);
            envelope.clip = preview;
            fadeSummary.setText("In: " + milliseconds(preview.fadeIn) + utf8(" ms \xc2\xb7 ")
                                    + fadeCurveName(preview.fadeInCurve) + "     Out: " + milliseconds(preview.fadeOut)
                                    + utf8(" ms \xc2\xb7 ") + fadeCurveName(preview.fadeOutCurve),
                                juce::dontSendNotification);
            // Clears an earlier error and enables Apply again once the input passes.
            status.setText({}, juce::dontSendNotification);
            applyButton.setEnabled(true);
            envelope.repaint();
        } catch (const std::exception& failure) {
            // Envelope and summary are left as they were, so they go on showing the last valid
            // input beside the error.
            status.setText(juce::String::fromUTF8(failure.what()), juce::dontSendNotification);
            applyButton.setEnabled(false);
        }
    }

    // The edits are collected afresh from the controls. If the callback throws, for example
    // because the project has changed, the dialog stays open with the entries intact and shows the
    // reason.
    void apply()
    {
        try {
            const FadeEdits edits = collectEdits();
            applyCallback(edits);
            closeDialog();
        } catch (const std::exception& failure) {
            status.setText(juce::String::fromUTF8(failure.what()), juce::dontSendNotification);
        }
    }

    // Looks up the enclosing dialog at the time of the call; without one, nothing happens.
    void closeDialog()
    {
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState(0);
    }

    void paint(juce::Graphics& g) override { g.fillAll(palette(1)); }

    void resized() override
    {
        // At 680 x 474 the inset leaves 648 x 442. The rows taken from the top use 408 of that
        // height, which leaves 34 for the 30 high button row at the bottom.
        auto content = getLocalBounds().reduced(16);
        summary.setBounds(content.removeFromTop(26));
        auto block = content.removeFromTop(174);
        const int half = block.getWidth() / 2;
        for (int s = 0; s < 2; ++s) {
            auto column = s == 0 ? block.withWidth(half) : block.withLeft(block.getX() + half);
            // Each column gives up 12 on its inner side, so the two are 24 apart. From a block 648
            // wide each keeps 312.
            column = s == 0 ? column.withTrimmedRight(12) : column.withTrimmedLeft(12);
            FadeSideControls& side = sides[static_cast<std::size_t>(s)];
            side.title.setBounds(column.removeFromTop(25));
            auto row = column.removeFromTop(28);
            side.unit.setBounds(row.removeFromRight(30));
            side.length.setBounds(row);
            column.removeFromTop(6);
            side.curve.setBounds(column.removeFromTop(28));
            column.removeFromTop(6);
            row = column.removeFromTop(28);
            side.preset.setBounds(row.removeFromLeft(133));
            row.removeFromLeft(4);
            side.remove.setBounds(row.removeFromLeft(67));
            row.removeFromLeft(4);
            // Takes what is left of the row: 312 less 133, 67 and two gaps of 4 is 104.
            side.declick.setBounds(row);
            column.removeFromTop(4);
            // The rows above use 125 of the block's 174, so the description gets the remaining 49.
            side.description.setBounds(column);
        }
        auto headingRow = content.removeFromTop(27);
        view.setBounds(headingRow.removeFromRight(150));
        heading.setBounds(headingRow);
        envelope.setBounds(content.removeFromTop(105));
        fadeSummary.setBounds(content.removeFromTop(24));
        hint.setBounds(content.removeFromTop(24));
        status.setBounds(content.removeFromTop(28));
        // Measured from the panel's bottom edge and not from the remaining content, so the buttons
        // stay put if a row above changes height.
        auto buttons = getLocalBounds().reduced(16).removeFromBottom(30);
        applyButton.setBounds(buttons.removeFromRight(92));
        buttons.removeFromRight(8);
        cancelButton.setBounds(buttons.removeFromRight(92));
        removeBoth.setBounds(buttons.removeFromLeft(std::min(160, buttons.getWidth())));
    }

private:
    // Declared first and so destroyed last among the members: the child controls that draw with it
    // are gone before it is.
    DesktopTheme theme;
    FadeDraft draft;
    std::function<void(const FadeEdits&)> applyCallback;
    std::array<FadeSideControls, 2> sides;
    juce::Label summary;
    juce::Label heading;
    juce::Label fadeSummary;
    juce::Label hint;
    juce::Label status;
    juce::ComboBox view;
    FadeEnvelope envelope;
    juce::TextButton removeBoth{"Remove both fades"};
    juce::TextButton applyButton{"Apply"};
    juce::TextButton cancelButton{"Cancel"};
};

} // namespace

// Callers see only a juce::Component, as the panel class is local to these definitions. The
// callback may throw to keep the dialog open.
std::unique_ptr<juce::Component> makeFadeEditorPanel(FadeDraft draft, std::function<void(const FadeEdits&)> apply)
{
    return std::make_unique<FadeEditorPanel>(std::move(draft), std::move(apply));
}

} // namespace velmora::desktop
