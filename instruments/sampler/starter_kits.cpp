/*
 * Synthesises the built-in sounds in code: a sixteen-pad drum kit and a looping sub-bass. Each
 * sound is computed sample by sample into a mono float asset, which is admitted to the resident
 * sample memory and wrapped in validated settings. The public getters build their instrument once,
 * on first use, and hand out copies afterwards. The synthesis uses fixed seeds and no outside
 * input, so a rebuild on the same platform gives the same audio.
 */
#include "instruments/sampler/starter_kits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "instruments/sampler/sampler_from_source.h"
#include "instruments/sampler/sampler_validation.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"

namespace velmora {
namespace {

constexpr double sampleRate = 44100.0;
constexpr double twoPi = 6.283185307179586;

enum class Sound { Kick, Snare, Clap, Metallic, Tonal };

// The length is in samples at 44100 Hz: 26460 is 0.6 s and 13230 is 0.3 s. Kick, snare and clap
// ignore the parameter.
struct PadSpec {
    const char* name;
    std::int32_t note;
    std::size_t samples;
    Sound sound;
    double parameter; // metallic: decay constant; tonal: base frequency in Hz
};

// Order matters: the index seeds each pad's noise, and positions 5 to 7 get the slower tom decay
// in synthesisePad. Notes must stay unique, both for validation and because asset ids are built
// from them.
constexpr std::array<PadSpec, 16> pads{{
    {"Kick", 36, 26460, Sound::Kick, 0},
    {"Snare", 38, 13230, Sound::Snare, 0},
    {"Clap", 39, 13230, Sound::Clap, 0},
    {"Closed hat", 42, 13230, Sound::Metallic, 65},
    {"Open hat", 46, 30869, Sound::Metallic, 10},
    {"Low tom", 45, 13230, Sound::Tonal, 115},
    {"Mid tom", 47, 13230, Sound::Tonal, 150},
    {"High tom", 50, 13230, Sound::Tonal, 195},
    {"Rim", 37, 13230, Sound::Tonal, 1200 + 67 * 8},
    {"Cowbell", 56, 13230, Sound::Tonal, 560},
    {"Crash", 49, 61739, Sound::Metallic, 4},
    {"Ride", 51, 39690, Sound::Metallic, 6},
    {"Shaker", 70, 13230, Sound::Metallic, 30},
    {"Claves", 75, 13230, Sound::Tonal, 1200 + 67 * 13},
    {"Tambourine", 54, 13230, Sound::Metallic, 30},
    {"Woodblock", 76, 13230, Sound::Tonal, 1200 + 67 * 15},
}};

std::vector<float> synthesisePad(std::size_t index)
{
    const PadSpec& pad = pads[index];
    std::vector<float> samples(pad.samples);
    // The xorshift steps below would stay at zero forever from a zero seed. Index 0 gives
    // 2536849939, and the other fifteen seeds lie just above it, so none is zero.
    std::uint32_t x = static_cast<std::uint32_t>(index) * 17417u - 1758117357u; // modulo 2^32
    double previousNoise = 0.0; // the noise before the first sample counts as 0
    double phase = 0.0;
    const double count = static_cast<double>(pad.samples);
    for (std::size_t n = 0; n < pad.samples; ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Maps the 32-bit state to noise strictly between -1 and 1.
        const double r = static_cast<double>(x) * (1.0 / 2147483648.0) - 1.0;
        // Differencing neighbouring noise values weakens the low frequencies, leaving the bright
        // hiss of the metallic pads.
        const double differenceNoise = r - previousNoise;
        previousNoise = r;

        double g = 0.0;
        switch (pad.sound) {
        case Sound::Kick: {
            const double f = 48.0 + 125.0 * std::exp(-38.0 * t);
            // The frequency glides from 173 Hz towards 48 Hz, so phase is accumulated step by
            // step; computing sin(f * t) from the current frequency would bend the pitch wrongly.
            phase += twoPi * f / sampleRate;
            g = 0.95 * std::sin(phase) * std::exp(-10.0 * t) + 0.18 * r * std::exp(-180.0 * t);
            break;
        }
        case Sound::Snare:
        case Sound::Clap: {
            const bool clap = pad.sound == Sound::Clap;
            const double k = clap ? 22.0 : 18.0;
            // For the first 40 ms the clap is modulated at 80 Hz, peaking at 0, 12.5, 25 and 37.5
            // ms, which sounds like several hands. The snare keeps a factor of 1.
            const double u = (clap && t < 0.04) ? 0.45 + 0.55 * std::cos(twoPi * 80.0 * t) : 1.0;
            g = (0.24 * std::sin(1130.9733552923256 * t) + 0.58 * r) * std::exp(-k * t) * u;
            break;
        }
        case Sound::Metallic:
            // Multiplying tones of about 7391 and 5317 Hz yields their sum and difference, 12708
            // and 2074 Hz, an inharmonic ring.
            g = (0.13 * std::sin(46439.02260536432 * t) * std::sin(33407.69627827386 * t) + 0.23 * differenceNoise)
                * std::exp(-pad.parameter * t);
            break;
        case Sound::Tonal: {
            const double o = pad.parameter;
            // Starts at 1.7 times the base and falls quickly: the low tom drops from 195.5 Hz
            // towards 115 Hz.
            const double f = o + 0.7 * o * std::exp(-50.0 * t);
            phase += twoPi * f / sampleRate;
            const double k = (index >= 5 && index <= 7) ? 20.0 : 42.0;
            g = (0.15 * std::sin(1.618 * phase) + 0.55 * std::sin(phase)) * std::exp(-k * t);
            break;
        }
        }
        // A linear fade over the last 128 samples, so no pad ends in a click.
        const double fade = std::min(1.0, (count - static_cast<double>(n)) / 128.0);
        // The last sample is scaled by 1/128 rather than 0, and the factor reaches 1 at 128
        // samples before the end.
        samples[n] = static_cast<float>(g * fade);
    }
    return samples;
}

constexpr std::size_t sub808Samples = 88200; // 2 s

std::vector<float> synthesiseSub808()
{
    std::vector<float> samples(sub808Samples);
    for (std::size_t n = 0; n < sub808Samples; ++n) {
        const double a = static_cast<double>(n) * 345.57519189487726 / sampleRate; // 2 pi 55 Hz
        const double tone = std::sin(a) + 0.08 * std::sin(2.0 * a) + 0.025 * std::sin(3.0 * a);
        // The tanh adds soft saturation and keeps the magnitude below 0.75.
        samples[n] = static_cast<float>(std::tanh(1.15 * tone) * 0.75);
    }
    return samples;
}

} // namespace

SamplerSettings makeStarterSub808()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "velmora-starter-808-v1";
    asset->name = "Velmora sub808";
    asset->sampleRate = 44100;
    asset->channels = 1;
    asset->pcmFloat = synthesiseSub808();
    // Admits the asset into the resident budget and validates.
    SamplerSettings sampler = makeSamplerFromSource(std::move(asset), 33);
    // These values are set after validation, so edits here must keep to the sampler rules by hand.
    sampler.mono = true;
    sampler.legato = true;
    sampler.portamento = 0.08f;
    sampler.source.loop = true;
    sampler.source.loopStart = 0;
    // One second holds exactly 55 cycles of the 55 Hz tone, so the jump back to frame 0 is
    // seamless. It also stays inside the 88200-sample asset.
    sampler.source.loopEnd = 44100;
    sampler.source.attack = 0.004f;
    sampler.source.decay = 0.15f;
    sampler.source.sustain = 0.82f;
    sampler.source.release = 0.16f;
    return sampler;
}

SamplerSettings starterSub808Sampler()
{
    // Thread-safe one-time build; a build that throws leaves it unbuilt for the next call.
    static const SamplerSettings sampler = makeStarterSub808();
    // The copy shares the asset through its shared pointer, so repeated calls neither synthesise
    // nor admit the audio again.
    return sampler;
}

SamplerSettings makeStarterDrumKit()
{
    SamplerSettings kit;
    kit.type = 1;
    kit.mono = false;
    kit.legato = false;
    kit.portamento = 0.08f;
    kit.voices = 64;
    for (std::size_t i = 0; i < pads.size(); ++i) {
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "velmora-starter-kit-v1-" + std::to_string(pads[i].note);
        asset->name = pads[i].name;
        asset->sampleRate = 44100;
        asset->channels = 1;
        asset->pcmFloat = synthesisePad(i);
        std::shared_ptr<const AudioAsset> shared = std::move(asset);
        admitResidentAudioAsset(shared);

        SamplerPad pad;
        pad.note = pads[i].note;
        pad.name = pads[i].name;
        pad.oneShot = true;
        pad.source.asset = shared;
        pad.source.rootNote = pads[i].note;
        pad.source.gain = 1.0f;
        pad.source.pan = 0.0f;
        pad.source.tune = 0.0f;
        pad.source.attack = 0.0002f;
        pad.source.decay = 0.0f;
        pad.source.sustain = 1.0f;
        pad.source.release = 0.02f;
        // The closed and open hats share choke group 1; the other pads get 0.
        pad.source.chokeGroup = (pads[i].note == 42 || pads[i].note == 46) ? 1 : 0;
        kit.pads.push_back(std::move(pad));
    }
    // Also covers the kit's main source, which is left at its defaults without an asset.
    validateSampler(kit);
    return kit;
}

SamplerSettings starterDrumKit()
{
    // Thread-safe one-time build; a build that throws leaves it unbuilt for the next call.
    static const SamplerSettings kit = makeStarterDrumKit();
    return kit;
}

} // namespace velmora
