/*
 * Maps between pixels and a logarithmic frequency axis, a ±20 dB gain axis and a 0 to -96 dB
 * spectrum axis, and turns mouse and key input into changes of the EQ's parameters. On a timer,
 * tick copies the newest samples from the tap, has both signals analysed and eases one level per
 * pixel column towards the result. Edits go through setBandValue, which clamps them and tells the
 * host. A drag keeps its parameter gestures open from mouseDown until endDrag, while keys and
 * resets open and close a gesture for each parameter they change.
 */
#include "instruments/editor/eq_response_display.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

constexpr double lowestFrequency = 20.0;
constexpr double highestFrequency = 20000.0;
constexpr float floorDb = -96.0f;
constexpr int ticksPerSecond = 30;
constexpr double liveForMs = 400.0;

// Returns null when no parameter has the id or the match is not a float parameter; the band then
// has no gain or frequency to edit.
juce::AudioParameterFloat* floatParameter(juce::AudioProcessor& processor, const char* id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* floating = dynamic_cast<juce::AudioParameterFloat*>(parameter))
            if (floating->getParameterID() == id)
                return floating;
    return nullptr;
}

juce::String frequencyText(double frequency)
{
    if (frequency >= 1000.0)
        return juce::String(frequency / 1000.0, 2) + " kHz";
    return juce::String(frequency) + " Hz";
}

juce::String gainText(double db)
{
    // Values that would round to zero become exactly zero, so -0.04 reads "0.0 dB" and never "-0.0
    // dB".
    if (std::abs(db) < 0.05)
        db = 0.0;
    return (db > 0.049 ? "+" : "") + juce::String(db, 1) + " dB";
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

} // namespace

// The tap and the processor's parameters are held as plain pointers, so both must outlive this
// component.
EqResponseDisplay::EqResponseDisplay(juce::AudioProcessor& processor, EqAnalyzerTap* analyzerTap,
                                     std::function<double(double)> responseDb, std::function<double()> sampleRate)
    : tap(analyzerTap),
      response(std::move(responseDb)),
      sampleRateSource(std::move(sampleRate)),
      bands{Band{"Low shelf", floatParameter(processor, "low"), nullptr, 120.0, 0.3},
            Band{"Mid band", floatParameter(processor, "mid"), floatParameter(processor, "frequency"), 0.0, 0.4},
            Band{"High shelf", floatParameter(processor, "high"), nullptr, 7000.0, 0.4}},
      inputSamples(fftSize),
      outputSamples(fftSize),
      inputSpectrum(fftSize / 2 + 1, floorDb),
      outputSpectrum(fftSize / 2 + 1, floorDb)
{
    const juce::String description =
        "Shows the EQ curve and the live spectrum before and after the EQ. Drag a band's point to change it; the mid "
        "band also moves left and right. Double-click a point to reset it. Arrow keys adjust the selected band.";
    setName("EQ frequency display");
    setTitle("EQ frequency display");
    setDescription(description);
    setTooltip(description);
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::CrosshairCursor);
    if (tap != nullptr) {
        tap->attached.fetch_add(1, std::memory_order_acq_rel);
        // Remembers how much had been written on arrival, so tick can wait for a full window of
        // samples captured since then.
        attachedAt = analysedAt = tap->written.load(std::memory_order_acquire);
    }
    startTimerHz(ticksPerSecond);
}

// The timer stops first so that no tick runs during teardown, and endDrag closes any gesture the
// host still sees as open. The tap's count must fall once for the one rise in the constructor.
EqResponseDisplay::~EqResponseDisplay()
{
    stopTimer();
    endDrag();
    if (tap != nullptr)
        tap->attached.fetch_sub(1, std::memory_order_acq_rel);
}

// Leaves 38 px on the left and 36 on the right for the two level scales, 8 above, and 22 below for
// frequency labels. A 674 x 230 component gives a 600 x 200 plot at (38, 8); a tiny one gives zero
// size, never negative.
juce::Rectangle<float> EqResponseDisplay::plotArea() const
{
    const auto bounds = getLocalBounds();
    const int width = std::max(std::max(bounds.getWidth() - 38, 0) - 36, 0);
    const int height = std::max(std::max(bounds.getHeight() - 8, 0) - 22, 0);
    return juce::Rectangle<int>(bounds.getX() + 38, bounds.getY() + 8, width, height).toFloat();
}

// The axis spans a ratio of 1000, hence log(1000). On a 600 px plot starting at x = 38, 1 kHz lies
// log(50) / log(1000) = 0.566 of the way across, at about x = 378.
float EqResponseDisplay::frequencyToX(double frequency) const
{
    const auto plot = plotArea();
    const double f = std::clamp(frequency, lowestFrequency, highestFrequency);
    return static_cast<float>(plot.getX() + std::log(f / lowestFrequency) / std::log(1000.0) * plot.getWidth());
}

// Inverse of frequencyToX. Positions outside the plot clamp to 20 Hz or 20 kHz, and a zero-width
// plot divides by 1 instead of 0.
double EqResponseDisplay::xToFrequency(double x) const
{
    const auto plot = plotArea();
    const double position = std::clamp((x - plot.getX()) / std::max<double>(plot.getWidth(), 1.0), 0.0, 1.0);
    return lowestFrequency * std::pow(1000.0, position);
}

// 0 dB is the vertical centre and ±20 dB the edges, so with a 200 px plot +6 dB lies 30 px above
// the centre. Unlike spectrumToY this does not clamp, so callers can get a position outside the
// plot.
float EqResponseDisplay::gainToY(double db) const
{
    const auto plot = plotArea();
    const double half = plot.getHeight() / 2.0;
    return static_cast<float>(plot.getY() + half - db / 20.0 * half);
}

float EqResponseDisplay::spectrumToY(double db) const
{
    const auto plot = plotArea();
    return static_cast<float>(plot.getBottom() - (std::clamp(db, -96.0, 0.0) + 96.0) / 96.0 * plot.getHeight());
}

double EqResponseDisplay::currentSampleRate() const
{
    const double rate = sampleRateSource ? sampleRateSource() : 0.0;
    return rate > 0.0 ? rate : 48000.0;
}

double EqResponseDisplay::responseAt(double frequency) const
{
    return response ? response(frequency) : 0.0;
}

// The cap keeps each band below a fixed share of the sample rate. The high shelf stays at 7000 Hz
// at 48 kHz (limit 19,200) but shows 6400 Hz at 16 kHz. The parameter itself is not changed.
double EqResponseDisplay::bandFrequency(int index) const
{
    const auto& b = band(index);
    const double wanted = b.frequency != nullptr ? static_cast<double>(b.frequency->get()) : b.fixedFrequency;
    return std::min(b.rateFactor * currentSampleRate(), wanted);
}

juce::Point<float> EqResponseDisplay::handleCentre(int index) const
{
    const auto* gain = band(index).gain;
    return {frequencyToX(bandFrequency(index)), gainToY(gain != nullptr ? gain->get() : 0.0)};
}

int EqResponseDisplay::hitTest(juce::Point<float> position) const
{
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (band(i).gain == nullptr)
            continue;
        const auto centre = handleCentre(i);
        const float dx = position.x - centre.x;
        const float dy = position.y - centre.y;
        const float distance = dx * dx + dy * dy;
        // Compares squared distances, 196 being 14 squared, which avoids a square root. Using <=
        // against the best so far lets the later band win a tie, and it is also the one painted on
        // top.
        if (distance <= 196.0f && (best < 0 || distance <= bestDistance)) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// At 48 kHz the curve reaches the right edge, as Nyquist is above 20 kHz; at 32 kHz it stops at 16
// kHz, about 97% of the way across.
float EqResponseDisplay::curveEndX() const
{
    return std::min(frequencyToX(std::min(currentSampleRate() / 2.0, highestFrequency)), plotArea().getRight());
}

void EqResponseDisplay::timerCallback()
{
    tick();
}

// Moves one pixel column one step towards its new level. The target is the spectrum when this tick
// analysed audio; otherwise the column holds while live and sinks towards the floor once it is
// not.
void EqResponseDisplay::moveCurve(std::vector<float>& curve, const std::vector<float>& spectrum, bool updated,
                                  int column, double binWidth, double nyquist) const
{
    const auto plot = plotArea();
    const double x = plot.getX() + column;
    auto& c = curve[static_cast<std::size_t>(column)];
    float v = floorDb;
    if (updated) {
        const double f1 = xToFrequency(x);
        const double f2 = std::min(nyquist, xToFrequency(x + 1.0));
        const auto last = static_cast<double>(spectrum.size()) - 1.0;
        if (f1 >= nyquist || spectrum.size() < 2) {
            v = floorDb;
        } else if (f2 / binWidth - f1 / binWidth >= 1.0) {
            // The column covers at least one bin, so it takes the loudest bin it touches and
            // narrow peaks are not lost. At 48 kHz bins are 11.7 Hz apart, so on a 600 px plot
            // this starts near 1 kHz.
            const auto from = static_cast<std::size_t>(std::max(std::floor(f1 / binWidth), 0.0));
            const auto to = static_cast<std::size_t>(std::min(std::ceil(f2 / binWidth), last));
            v = spectrum[from];
            for (std::size_t k = from; k <= to; ++k)
                v = std::max(v, spectrum[k]);
        } else {
            // Below that, several columns share a bin, so the level is interpolated at the
            // column's geometric mean frequency. The clamp to last - 1 keeps k + 1 inside the
            // spectrum.
            const double position = std::clamp(std::sqrt(f1 * f2) / binWidth, 0.0, last - 1.0);
            const auto k = static_cast<std::size_t>(position);
            const double t = position - static_cast<double>(k);
            v = static_cast<float>(spectrum[k] + t * (spectrum[k + 1] - spectrum[k]));
        }
    } else if (live) {
        // The timer can fire before new audio arrives; holding the column here stops the curve
        // from flickering downwards between blocks.
        return;
    }
    // A rise covers 70% of the gap each tick: from -96 towards -6 dB the first step reaches -33. A
    // fall is at most 1.7 dB a tick, about 51 dB a second at 30 Hz, and never passes the target.
    if (v > c)
        c += 0.7f * (v - c);
    else
        c = std::max(v, c - 1.7f);
}

void EqResponseDisplay::tick()
{
    const auto columns = static_cast<std::size_t>(std::max(1.0f, std::ceil(plotArea().getWidth())));
    // A new plot width restarts both curves from the floor. They are always resized together, so
    // they have equal lengths.
    if (inputColumns.size() != columns) {
        inputColumns.assign(columns, floorDb);
        outputColumns.assign(columns, floorDb);
    }
    bool updated = false;
    if (tap != nullptr) {
        const auto written = tap->written.load(std::memory_order_acquire);
        // Needs new audio since the last analysis and a whole window since attaching, so samples
        // left in the ring from before are not shown.
        if (written != analysedAt && written - attachedAt >= fftSize && written >= fftSize) {
            for (std::size_t i = 0; i < fftSize; ++i) {
                // Walks the window from oldest to newest sample, wrapping at the end of the ring.
                const auto index = (i + written - fftSize) % EqAnalyzerTap::ringSize;
                inputSamples[i] = tap->input[index].load(std::memory_order_relaxed);
                outputSamples[i] = tap->output[index].load(std::memory_order_relaxed);
            }
            analysedAt = written;
            analyser.analyse(inputSamples.data(), fftSize, inputSpectrum.data());
            analyser.analyse(outputSamples.data(), fftSize, outputSpectrum.data());
            lastAnalysisMs = nowMs();
            updated = true;
        }
    }
    // Set before the columns move, because moveCurve reads it. The 400 ms allowance spans about 12
    // ticks, so short gaps in the audio do not count as silence; lastAnalysisMs starts far in the
    // past, so the display is not live before its first analysis.
    live = tap != nullptr && nowMs() - lastAnalysisMs < liveForMs;
    const double rate = currentSampleRate();
    const double binWidth = rate / static_cast<double>(fftSize);
    for (int i = 0; i < static_cast<int>(columns); ++i) {
        moveCurve(inputColumns, inputSpectrum, updated, i, binWidth, rate / 2.0);
        moveCurve(outputColumns, outputSpectrum, updated, i, binWidth, rate / 2.0);
    }
    repaint();
}

juce::String EqResponseDisplay::bandText(int index) const
{
    const auto& b = band(index);
    if (b.gain == nullptr)
        return {};
    return juce::String(b.name) + "   " + frequencyText(bandFrequency(index)) + "   " + gainText(b.gain->get());
}

// The band being dragged wins over the hovered one, then the curve's value under the pointer, then
// the selected band.
juce::String EqResponseDisplay::readoutText() const
{
    if (dragged >= 0)
        return bandText(dragged);
    if (hovered >= 0)
        return bandText(hovered);
    if (hoverFrequency > 0.0)
        return frequencyText(hoverFrequency) + "   " + gainText(responseAt(hoverFrequency));
    return selected >= 0 ? bandText(selected) : juce::String();
}

juce::String EqResponseDisplay::hintText() const
{
    if (live)
        return {};
    return tap != nullptr ? "Play audio through this EQ to see its spectrum."
                          : "The spectrum appears when this EQ is on a track.";
}

// Clamps to the parameter's range and skips the host call when nothing changes, so repeated mouse
// events at a limit send no duplicates. The caller must have opened the gesture.
void EqResponseDisplay::setBandValue(juce::AudioParameterFloat* parameter, double value)
{
    if (parameter == nullptr)
        return;
    const float limited = std::clamp(static_cast<float>(value), parameter->range.start, parameter->range.end);
    const float normalised = parameter->convertTo0to1(limited);
    // getValue is reached through the base class because juce::AudioParameterFloat makes its own
    // override private.
    const juce::AudioProcessorParameter& base = *parameter;
    if (normalised != base.getValue())
        parameter->setValueNotifyingHost(normalised);
}

// Wraps a single change in its own gesture so the host sees a complete edit. It must not run
// during a drag, whose gesture is already open.
void EqResponseDisplay::completeEdit(juce::AudioParameterFloat* parameter, double value)
{
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    setBandValue(parameter, value);
    parameter->endChangeGesture();
    repaint();
    if (onChange)
        onChange();
}

// Resets to a flat 0 dB and, for the mid band, 1000 Hz. That band makes two edits, so onChange
// runs twice.
void EqResponseDisplay::resetBand(int index)
{
    auto& b = bands[static_cast<std::size_t>(index)];
    completeEdit(b.gain, 0.0);
    if (b.frequency != nullptr)
        completeEdit(b.frequency, 1000.0);
}

// Does nothing without a drag, so it can be called freely. It closes exactly the gestures that
// mouseDown opened.
void EqResponseDisplay::endDrag()
{
    if (dragged < 0)
        return;
    auto& b = bands[static_cast<std::size_t>(dragged)];
    if (b.gain != nullptr)
        b.gain->endChangeGesture();
    if (b.frequency != nullptr)
        b.frequency->endChangeGesture();
    dragged = -1;
    repaint();
}

void EqResponseDisplay::mouseDown(const juce::MouseEvent& event)
{
    grabKeyboardFocus();
    endDrag();
    // The second press of a double-click and a context-menu click take focus but start no drag.
    if (event.getNumberOfClicks() > 1 || event.mods.isPopupMenu())
        return;
    const int hit = hitTest(event.position);
    if (hit < 0)
        return;
    auto& b = bands[static_cast<std::size_t>(hit)];
    selected = hit;
    dragged = hit;
    lastDragPosition = event.position;
    // gain is not null here, as hitTest passes over bands without one. The drag builds on these
    // unrounded values, not on the rounded ones sent to the parameters.
    dragGain = b.gain->get();
    dragX = b.frequency != nullptr ? frequencyToX(b.frequency->get()) : 0.0f;
    b.gain->beginChangeGesture();
    if (b.frequency != nullptr)
        b.frequency->beginChangeGesture();
    repaint();
}

void EqResponseDisplay::mouseDrag(const juce::MouseEvent& event)
{
    if (dragged < 0)
        return;
    auto& b = bands[static_cast<std::size_t>(dragged)];
    const float scale = event.mods.isShiftDown() ? 0.2f : 1.0f;
    const auto movement = (event.position - lastDragPosition) * scale;
    lastDragPosition = event.position;
    const float halfHeight = plotArea().getHeight() / 2.0f;
    // Moving up raises the gain: 10 px on a 200 px plot adds 2 dB, or 0.4 with Shift. Keeping
    // dragGain unrounded lets slow movements add up to the next 0.1 dB step.
    if (halfHeight > 0.0f)
        dragGain = std::clamp(dragGain - movement.y / halfHeight * 20.0f, b.gain->range.start, b.gain->range.end);
    setBandValue(b.gain, std::round(10.0f * dragGain) / 10.0f);
    if (b.frequency != nullptr) {
        const auto& range = b.frequency->range;
        dragX = std::clamp(dragX + movement.x, frequencyToX(range.start), frequencyToX(range.end));
        double f = xToFrequency(dragX);
        // Whole hertz below 1 kHz and tens above, so 1234 becomes 1230. Rounding can step past the
        // range, hence the clamp that follows.
        f = f < 1000.0 ? std::round(f) : std::round(f / 10.0) * 10.0;
        setBandValue(b.frequency, std::clamp(f, static_cast<double>(range.start), static_cast<double>(range.end)));
    }
    repaint();
    if (onChange)
        onChange();
}

void EqResponseDisplay::mouseUp(const juce::MouseEvent&)
{
    endDrag();
}

void EqResponseDisplay::mouseDoubleClick(const juce::MouseEvent& event)
{
    endDrag();
    const int hit = hitTest(event.position);
    if (hit < 0)
        return;
    selected = hit;
    resetBand(hit);
}

void EqResponseDisplay::mouseMove(const juce::MouseEvent& event)
{
    const int hit = hitTest(event.position);
    hovered = hit;
    // At least 20 wherever the pointer is, so the 0 set by mouseExit can mean that there is no
    // pointer.
    hoverFrequency = xToFrequency(event.position.x);
    repaint();
}

void EqResponseDisplay::mouseExit(const juce::MouseEvent&)
{
    hovered = -1;
    hoverFrequency = 0.0;
    repaint();
}

bool EqResponseDisplay::keyPressed(const juce::KeyPress& key)
{
    // Keys are swallowed during a drag, since an edit now would open a second gesture on the same
    // parameter.
    if (dragged >= 0)
        return true;
    if (selected < 0 || band(selected).gain == nullptr)
        return false;
    auto& b = bands[static_cast<std::size_t>(selected)];
    const bool shift = key.getModifiers().isShiftDown();
    const int code = key.getKeyCode();
    // Tab steps through the bands; at either end it is left unhandled, so focus can move on to
    // another component.
    if (code == juce::KeyPress::tabKey) {
        if (!shift && selected < 2) {
            ++selected;
        } else if (shift && selected > 0) {
            --selected;
        } else {
            return false;
        }
        repaint();
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) {
        const float step = shift ? 0.1f : 0.5f;
        completeEdit(b.gain, b.gain->get() + (code == juce::KeyPress::upKey ? step : -step));
        return true;
    }
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) {
        if (b.frequency == nullptr)
            return false;
        // One semitone a press, or a quarter with Shift: from 1000 Hz the right arrow gives about
        // 1059.5, or 1014.5 with Shift.
        const double semitones = (shift ? 0.25 : 1.0) * (code == juce::KeyPress::rightKey ? 1.0 : -1.0);
        completeEdit(b.frequency, b.frequency->get() * std::pow(2.0, semitones / 12.0));
        return true;
    }
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) {
        resetBand(selected);
        return true;
    }
    return false;
}

} // namespace velmora
