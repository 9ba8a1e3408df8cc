#pragma once

// The EQ editor's 20 Hz-20 kHz plot: the EQ's magnitude response with draggable
// low-shelf, mid-band and high-shelf handles, over the live spectra of the audio
// before ("Input") and after ("Output") the EQ as the processor's tap captures
// it. A 30 Hz timer analyses the newest 4,096 samples and moves the drawn
// curves (fast rise, slow fall). Message thread only; the tap is read without
// locks while the audio thread writes it.

#include "instruments/editor/fft_level_analyser.h"
#include "instruments/effects/eq_analyzer_tap.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace velmora {

class EqResponseDisplay : public juce::Component, public juce::SettableTooltipClient, private juce::Timer {
public:
    static constexpr std::size_t fftSize = 4096;

    struct Band {
        const char* name;
        juce::AudioParameterFloat* gain; // null when the processor lacks it
        juce::AudioParameterFloat* frequency; // the mid band's only
        double fixedFrequency;
        double rateFactor;
    };

    // tap may be null (the EQ is not on a track); response gives the EQ's gain
    // in dB at a frequency; sampleRate counts as 48 kHz when it returns 0 or less.
    EqResponseDisplay(juce::AudioProcessor& processor, EqAnalyzerTap* tap, std::function<double(double)> response,
                      std::function<double()> sampleRate);
    ~EqResponseDisplay() override;

    // Runs after every edit made here.
    std::function<void()> onChange;

    // One timer step: analyse new audio, move the curves, repaint.
    void tick();

    juce::Rectangle<float> plotArea() const;
    float frequencyToX(double frequency) const;
    double xToFrequency(double x) const;
    float gainToY(double db) const;
    float spectrumToY(double db) const;
    double bandFrequency(int band) const;
    juce::Point<float> handleCentre(int band) const;
    // The band whose handle is within 14 px, the later one on a tie; -1 for none.
    int hitTest(juce::Point<float> position) const;
    using juce::Component::hitTest; // the mouse's own test stays as the component makes it
    // Where the drawn EQ curve ends: 20 kHz or the Nyquist frequency.
    float curveEndX() const;

    juce::String readoutText() const;
    // The hint drawn while no live spectrum shows, empty while it does.
    juce::String hintText() const;
    bool spectrumLive() const noexcept { return live; }
    const std::vector<float>& inputCurve() const noexcept { return inputColumns; }
    const std::vector<float>& outputCurve() const noexcept { return outputColumns; }
    int selectedBand() const noexcept { return selected; }
    const Band& band(int index) const { return bands[static_cast<std::size_t>(index)]; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void timerCallback() override;
    double currentSampleRate() const;
    double responseAt(double frequency) const;
    void setBandValue(juce::AudioParameterFloat* parameter, double value);
    void completeEdit(juce::AudioParameterFloat* parameter, double value);
    void resetBand(int band);
    void endDrag();
    juce::String bandText(int band) const;
    void moveCurve(std::vector<float>& curve, const std::vector<float>& spectrum, bool updated, int column,
                   double binWidth, double nyquist) const;

    EqAnalyzerTap* tap;
    std::function<double(double)> response;
    std::function<double()> sampleRateSource;
    std::array<Band, 3> bands;
    FftLevelAnalyser analyser{fftSize};
    std::vector<float> inputSamples, outputSamples;
    std::vector<float> inputSpectrum, outputSpectrum;
    std::vector<float> inputColumns, outputColumns;
    std::uint64_t attachedAt = 0;
    std::uint64_t analysedAt = 0;
    double lastAnalysisMs = -1.0e9;
    bool live = false;
    int selected = 1;
    int hovered = -1;
    int dragged = -1;
    juce::Point<float> lastDragPosition;
    float dragGain = 0.0f;
    float dragX = 0.0f;
    double hoverFrequency = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqResponseDisplay)
};

} // namespace velmora
