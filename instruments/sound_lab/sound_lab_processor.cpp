/*
 * Connects the Sound Lab engine to the plug-in host: it registers the table rows as host
 * parameters, converts patches to and from a binary state blob, and hands audio, pad outputs and
 * audition requests to the engine. Saving goes from the parameters through currentPatch to the
 * blob writer; loading goes through the blob reader to applyPatch. Parameters and table rows are
 * matched by position, so the constructor must add them in table order.
 */
#include "instruments/sound_lab/sound_lab_processor.h"

#include "instruments/builtin_instrument_processor.h"

#include "instruments/sound_lab/sound_lab_editor.h"
#include "instruments/sound_lab/sound_lab_engine.h"

#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

namespace velmora {
namespace {

constexpr std::uint32_t blobMagic = 0x41495359;
constexpr std::size_t smallestBlob = 24;
constexpr std::size_t largestBlob = 1048576;

// Reads little-endian fields; a short read yields 0 and consumes what remains.
class BlobReader {
public:
    BlobReader(const unsigned char* bytes, std::size_t size) : data(bytes), size(size) {}

    // Meant for types of 4 or 8 bytes: the last step copies 4 bytes or else 8, so a smaller type
    // would be written past its end.
    template <typename T>
    T read()
    {
        unsigned char raw[sizeof(T)] = {};
        if (size - at < sizeof(T)) {
            at = size;
            return T{};
        }
        for (std::size_t i = 0; i < sizeof(T); ++i)
            raw[i] = data[at + i];
        at += sizeof(T);
        // Little-endian on every platform we build for; assembled byte by byte anyway.
        std::uint64_t bits = 0;
        // Runs from the last byte to the first, so the first ends up lowest: the bytes 59 53 49 41
        // in hex become 0x41495359.
        for (std::size_t i = sizeof(T); i-- > 0;)
            bits = (bits << 8) | raw[i];
        T result;
        if constexpr (sizeof(T) == 4) {
            const auto narrow = static_cast<std::uint32_t>(bits);
            std::memcpy(&result, &narrow, 4);
        } else {
            std::memcpy(&result, &bits, 8);
        }
        return result;
    }

    // A missing zero byte is not reported here. The text then runs to the end of the data, and the
    // caller notices because nothing remains for the next field.
    std::string readText()
    {
        std::string text;
        while (at < size && data[at] != 0)
            text.push_back(static_cast<char>(data[at++]));
        if (at < size)
            ++at; // the zero byte
        return text;
    }

    std::size_t remaining() const { return size - at; }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
};

template <typename T>
void appendLittleEndian(juce::MemoryBlock& block, T value)
{
    unsigned char raw[sizeof(T)];
    std::uint64_t bits = 0;
    // On a little-endian host the value lands in the low bytes of bits, which the shifts below
    // count on. T can have at most 8 bytes.
    std::memcpy(&bits, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i)
        raw[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
    block.append(raw, sizeof(T));
}

void appendText(juce::MemoryBlock& block, const std::string& text)
{
    block.append(text.data(), text.size());
    const char zero = 0;
    block.append(&zero, 1);
}

} // namespace

// Does not validate the patch. Texts end at a zero byte, so the name and ids must not contain one.
// Parameters follow the map's byte order, not the table's: "pad10." comes before "pad2.".
juce::MemoryBlock writeSoundLabStateBlob(const SoundLabPatch& patch)
{
    juce::MemoryBlock block;
    appendLittleEndian<std::uint32_t>(block, blobMagic);
    appendLittleEndian<std::int32_t>(block, patch.version);
    appendLittleEndian<std::int64_t>(block, static_cast<std::int64_t>(patch.tag));
    appendText(block, patch.name);
    appendLittleEndian<std::int32_t>(block, static_cast<std::int32_t>(patch.parameters.size()));
    for (const auto& [id, value] : patch.parameters) {
        appendText(block, id);
        appendLittleEndian<float>(block, value);
    }
    return block;
}

SoundLabPatch readSoundLabStateBlob(const void* data, std::size_t size)
{
    if (data == nullptr || size < smallestBlob || size > largestBlob)
        throw std::invalid_argument("Invalid Sound Lab preset size.");
    BlobReader reader(static_cast<const unsigned char*>(data), size);
    if (reader.read<std::uint32_t>() != blobMagic)
        throw std::invalid_argument("This preset is not a Sound Lab patch.");
    SoundLabPatch patch;
    patch.version = reader.read<std::int32_t>();
    patch.tag = static_cast<std::uint64_t>(reader.read<std::int64_t>());
    patch.name = reader.readText();
    // A blob that ends before this field fails here too, since a short read yields 0 and not 235.
    if (reader.read<std::int32_t>() != static_cast<std::int32_t>(soundLabParameterCount))
        throw std::invalid_argument("Unresolved Sound Lab parameter version.");
    patch.parameters.clear();
    for (std::size_t i = 0; i < soundLabParameterCount; ++i) {
        std::string id = reader.readText();
        // Without this test read() would turn a missing value into 0, which is legal for many
        // parameters.
        if (reader.remaining() < 4)
            throw std::invalid_argument("Incomplete Sound Lab patch.");
        const float value = reader.read<float>();
        // emplace keeps the first entry and reports the repeat; plain assignment would let the
        // later value win unnoticed.
        if (!patch.parameters.emplace(std::move(id), value).second)
            throw std::invalid_argument("Duplicate Sound Lab parameter.");
    }
    if (reader.remaining() != 0)
        throw std::invalid_argument("Unexpected Sound Lab patch data.");
    patch.validate();
    return patch;
}

AISynthProcessor::AISynthProcessor()
    : BuiltinProcessorBase(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true),
                           {"velmora.instrument.aisynth", "aisynth", "1.0", true, "Current sound"}),
      soundEngine(std::make_unique<SoundLabEngine>())
{
    // applyPatch, currentPatch and padOutputCount index this list by table position, so the order
    // of the pushes matters.
    for (const SoundLabParameterSpec& row : soundLabParameterSpecs())
        soundEngine->parameters.push_back(addFloatParameter(
            row.id, row.name, juce::NormalisableRange<float>(row.minimum, row.maximum, row.step, 1.0f),
            row.defaultValue));
    applyPatch(makeSoundLabFactoryPatch(2));
    soundEngine->resetVoices();
}

// Defined where SoundLabEngine is a complete type, which the unique_ptr needs to delete it; the
// processor's header just declares the class.
AISynthProcessor::~AISynthProcessor()
{
    soundEngine.reset();
}

juce::AudioParameterFloat* AISynthProcessor::parameterAt(std::size_t position) const
{
    return position < soundEngine->parameters.size() ? soundEngine->parameters[position] : nullptr;
}

void AISynthProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // NaN compares false with both limits and would pass the range tests, so isfinite has to stop
    // it.
    if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0
        || maximumExpectedSamplesPerBlock <= 0 || maximumExpectedSamplesPerBlock > 1048576)
        throw std::invalid_argument("Invalid Sound Lab audio settings.");
    soundEngine->prepare(sampleRate, maximumExpectedSamplesPerBlock);
    setLatencySamples(1);
}

void AISynthProcessor::reset()
{
    soundEngine->resetVoices();
}

void AISynthProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    soundEngine->processBlock(buffer, midi);
}

juce::AudioProcessorEditor* AISynthProcessor::createEditor()
{
    return new SoundLabEditor(*this);
}

void AISynthProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    destination = writeSoundLabStateBlob(currentPatch());
}

// Decoding and validation finish before applyPatch starts, so a refused blob leaves the parameters
// alone. A negative size becomes 0, which the reader refuses.
void AISynthProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    applyPatch(readSoundLabStateBlob(data, sizeInBytes < 0 ? 0 : static_cast<std::size_t>(sizeInBytes)));
}

bool AISynthProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return isStereoInstrumentLayout(layouts);
}

// Connected outputs report 16 pads whatever the mode parameter says. Otherwise the mode at index 0
// decides: 16 in Drums, 0 in the melodic modes.
int AISynthProcessor::padOutputCount() const
{
    if (padOutputsConnected())
        return 16;
    return std::lround(soundEngine->parameters[0]->get()) == 0 ? 16 : 0;
}

int AISynthProcessor::padOutputNote(int pad) const
{
    return drumPadOutputNote(pad);
}

const float* AISynthProcessor::padOutputChannel(int pad, int channel) const
{
    return soundEngine->padChannel(pad, channel);
}

int AISynthProcessor::padOutputFrames() const
{
    return soundEngine->padOutputFrames.load(std::memory_order_acquire);
}

void AISynthProcessor::setPadOutputsConnected(bool connected)
{
    soundEngine->padOutputsConnected.store(connected, std::memory_order_release);
}

bool AISynthProcessor::padOutputsConnected() const
{
    return soundEngine->padOutputsConnected.load(std::memory_order_acquire);
}

int AISynthProcessor::lastPlayedNote() const
{
    return soundEngine->lastNote.load(std::memory_order_acquire);
}

// Each note has one flag, so an on followed by an off before the engine looks leaves just the off.
void AISynthProcessor::setAudition(int note, bool on)
{
    if (note < 0 || note > 127)
        return;
    soundEngine->auditionRequest[static_cast<std::size_t>(note)].store(on ? 1 : 0, std::memory_order_release);
}

void AISynthProcessor::applyPatch(const SoundLabPatch& patch)
{
    patch.validate();
    if (padOutputsConnected() && patch.parameters.at("mode") != 0.0f)
        throw std::invalid_argument(
            "This shared drum kit feeds separate pad tracks. Keep Drum mode while those outputs are connected.");
    const auto& rows = soundLabParameterSpecs();
    auto& parameters = soundEngine->parameters;
    // One increment before the writes and one after them give the counter the other parity while
    // they are under way, so a reader can tell a change in progress from a finished one. An early
    // exit between the two would leave the parity flipped.
    soundEngine->parameterSequence.fetch_add(1, std::memory_order_acq_rel);
    for (auto* parameter : parameters)
        parameter->beginChangeGesture();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* parameter = parameters[i];
        // The host call takes a value from 0 to 1: a pad body note of 31 in the range 24-96 is
        // passed as 7 / 72, about 0.097.
        const float value = parameter->getNormalisableRange().snapToLegalValue(patch.parameters.at(rows[i].id));
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    soundName = patch.name;
    soundEngine->seed.exchange(patch.tag, std::memory_order_acq_rel);
    for (auto* parameter : parameters)
        parameter->endChangeGesture();
    soundEngine->parameterSequence.fetch_add(1, std::memory_order_acq_rel);
}

SoundLabPatch AISynthProcessor::currentPatch() const
{
    SoundLabPatch patch;
    patch.name = soundName;
    patch.tag = soundEngine->seed.load(std::memory_order_acquire);
    const auto& rows = soundLabParameterSpecs();
    for (std::size_t i = 0; i < rows.size(); ++i)
        patch.parameters[rows[i].id] = soundEngine->parameters[i]->get();
    // The mode parameter may have moved while pad outputs are connected. Reporting Drums keeps the
    // patch acceptable to applyPatch, which refuses other modes during a connection.
    if (padOutputsConnected())
        patch.parameters["mode"] = 0.0f;
    patch.validate();
    return patch;
}

} // namespace velmora
