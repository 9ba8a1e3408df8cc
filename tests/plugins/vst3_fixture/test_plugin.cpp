// The test VST3 plug-in. One binary is copied under several names; each copy
// takes its behaviour from its own module file name when it is loaded:
//   "... Synth"       an instrument: a sine at the played note, "level" loud
//   "... Quad ..."    an effect that accepts only 4 inputs and 4 outputs
//   "... Big State"   a stereo effect whose state is 16 MiB + 1 byte
//   "... Crash"       crashes while its module is loaded
//   "... Hang"        never returns from loading its module
//   "... Exit"        ends the process with exit(0) while its module is loaded
//   "... Orphan"      while its module is loaded, starts a child in a session
//                     of its own (setsid) that appends its process id to the
//                     file named by VELMORA_TEST_ORPHAN_LOG (when set), sleeps
//                     120 s and exits; otherwise the plain effect below
//                     (or, as "... Orphan Crash", then crashes like "Crash")
//   anything else     a stereo effect with a stereo side-chain input that
//                     multiplies its main input by "level" and by "gain"
// Every copy also has a linear 0..1 "gain" (default 1, so it changes nothing until
// moved), which the generic editor shows as a "Gain" label and slider.
// The state of every copy begins with "VTST", the level as a float and then the
// gain as a float; a state without the gain leaves it at 1.
// When VELMORA_TEST_PLUGIN_MARKERS names a folder, every copy first creates the
// file "<folder>/<its module file name>" when its module is loaded, so a test
// can tell whether any of its code ran.

#include "test_plugin_category.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

enum class Role { instrument, effect, quad, bigState, crash, hang, exit };

constexpr std::size_t bigStateBytes = 16777217;

std::string moduleFileName()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&moduleFileName), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Role roleOfThisCopy()
{
    const auto name = moduleFileName();
    const auto has = [&](const char* word) { return name.find(word) != std::string::npos; };
    if (has("Crash"))
        return Role::crash;
    if (has("Hang"))
        return Role::hang;
    if (has("Exit"))
        return Role::exit;
    if (has("Synth"))
        return Role::instrument;
    if (has("Quad"))
        return Role::quad;
    if (has("Big State"))
        return Role::bigState;
    return Role::effect;
}

// A process that outlives whoever loaded the module unless it is ended; harmless
// if it is not: it only sleeps for two minutes.
void startOrphan()
{
    const char* const log = std::getenv("VELMORA_TEST_ORPHAN_LOG");
    // Loading goes on only once the child wrote its id, so that a test can
    // always find it, however quickly the load ends.
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    if (::fork() != 0) {
        ::close(ready[1]);
        char done = 0;
        [[maybe_unused]] const auto ignored = ::read(ready[0], &done, 1);
        ::close(ready[0]);
        return;
    }
    ::close(ready[0]);
    ::setsid();
    if (log != nullptr) {
        const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char text[24];
            const int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(::getpid()));
            [[maybe_unused]] const auto written = ::write(fd, text, static_cast<std::size_t>(length));
            ::close(fd);
        }
    }
    ::close(ready[1]);
    ::sleep(120);
    ::_exit(0);
}

// Runs while the module is being loaded, before any factory call.
const bool loadBehaviourApplied = [] {
    if (const char* markers = std::getenv("VELMORA_TEST_PLUGIN_MARKERS"); markers != nullptr && *markers != '\0') {
        const std::string marker = std::string(markers) + "/" + moduleFileName();
        if (std::FILE* file = std::fopen(marker.c_str(), "w"))
            std::fclose(file);
    }
    if (moduleFileName().find("Orphan") != std::string::npos)
        startOrphan();
    const auto role = roleOfThisCopy();
    if (role == Role::exit)
        std::exit(0);
    if (role == Role::crash) {
        std::raise(SIGSEGV);
        std::abort();
    }
    if (role == Role::hang)
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    return true;
}();

class TestPluginProcessor final : public juce::AudioProcessor {
public:
    explicit TestPluginProcessor(Role r) : juce::AudioProcessor(busesFor(r)), role(r)
    {
        addParameter(level = new juce::AudioParameterFloat(juce::ParameterID{"level", 1}, "Level", 0.0f, 1.0f, 0.5f));
        addParameter(gain = new juce::AudioParameterFloat(juce::ParameterID{"gain", 1}, "Gain", 0.0f, 1.0f, 1.0f));
    }

    const juce::String getName() const override { return "Velmora Test Plugin"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    bool isBusesLayoutSupported(const BusesLayout& layout) const override
    {
        using Set = juce::AudioChannelSet;
        const auto mainIn = layout.getMainInputChannelSet();
        const auto mainOut = layout.getMainOutputChannelSet();
        const auto monoOrStereo = [](const Set& set) { return set == Set::mono() || set == Set::stereo(); };
        switch (role) {
        case Role::instrument:
            return layout.getMainInputChannels() == 0 && monoOrStereo(mainOut);
        case Role::quad:
            return mainIn == Set::quadraphonic() && mainOut == Set::quadraphonic();
        default: {
            if (!monoOrStereo(mainIn) || mainIn != mainOut)
                return false;
            if (layout.inputBuses.size() > 1) {
                const auto side = layout.inputBuses[1];
                if (!side.isDisabled() && !monoOrStereo(side))
                    return false;
            }
            return true;
        }
        }
    }

    void prepareToPlay(double rate, int) override
    {
        sampleRate = rate;
        phase = 0.0;
        note = -1;
    }

    void releaseResources() override {}

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const float amount = level->get() * gain->get();
        if (role != Role::instrument) {
            const int channels = getMainBusNumOutputChannels();
            for (int c = 0; c < channels && c < buffer.getNumChannels(); ++c)
                buffer.applyGain(c, 0, buffer.getNumSamples(), amount);
            for (int c = channels; c < buffer.getNumChannels(); ++c)
                buffer.clear(c, 0, buffer.getNumSamples());
            return;
        }

        buffer.clear();
        int position = 0;
        for (const auto event : midi) {
            render(buffer, position, event.samplePosition, amount);
            position = event.samplePosition;
            const auto message = event.getMessage();
            if (message.isNoteOn()) {
                note = message.getNoteNumber();
                phase = 0.0;
            } else if (message.isNoteOff() && message.getNoteNumber() == note)
                note = -1;
        }
        render(buffer, position, buffer.getNumSamples(), amount);
    }

    void getStateInformation(juce::MemoryBlock& destination) override
    {
        const float value = level->get();
        const float linear = gain->get();
        destination.setSize(role == Role::bigState ? bigStateBytes : 12, true);
        std::memcpy(destination.getData(), "VTST", 4);
        std::memcpy(static_cast<char*>(destination.getData()) + 4, &value, 4);
        std::memcpy(static_cast<char*>(destination.getData()) + 8, &linear, 4);
    }

    void setStateInformation(const void* data, int size) override
    {
        if (size < 8 || std::memcmp(data, "VTST", 4) != 0)
            return;
        float value = 0.0f;
        std::memcpy(&value, static_cast<const char*>(data) + 4, 4);
        *level = value;
        float linear = 1.0f;
        if (size >= 12)
            std::memcpy(&linear, static_cast<const char*>(data) + 8, 4);
        *gain = linear;
    }

private:
    static BusesProperties busesFor(Role role)
    {
        using Set = juce::AudioChannelSet;
        switch (role) {
        case Role::instrument:
            return BusesProperties().withOutput("Output", Set::stereo(), true);
        case Role::quad:
            return BusesProperties()
                .withInput("Input", Set::quadraphonic(), true)
                .withOutput("Output", Set::quadraphonic(), true);
        case Role::bigState:
            return BusesProperties().withInput("Input", Set::stereo(), true).withOutput("Output", Set::stereo(), true);
        default:
            return BusesProperties()
                .withInput("Input", Set::stereo(), true)
                .withInput("Sidechain", Set::stereo(), true)
                .withOutput("Output", Set::stereo(), true);
        }
    }

    void render(juce::AudioBuffer<float>& buffer, int from, int to, float amount)
    {
        if (note < 0 || from >= to)
            return;
        const double step =
            2.0 * juce::MathConstants<double>::pi * 440.0 * std::pow(2.0, (note - 69) / 12.0) / sampleRate;
        for (int i = from; i < to; ++i) {
            const float sample = amount * static_cast<float>(std::sin(phase));
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample(c, i, sample);
            phase += step;
        }
    }

    const Role role;
    juce::AudioParameterFloat* level = nullptr;
    juce::AudioParameterFloat* gain = nullptr;
    double sampleRate = 44100.0;
    double phase = 0.0;
    int note = -1;
};

} // namespace

const char* velmoraTestPluginCategory()
{
    return roleOfThisCopy() == Role::instrument ? "Instrument|Synth" : "Fx";
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    (void)loadBehaviourApplied;
    return new TestPluginProcessor(roleOfThisCopy());
}
