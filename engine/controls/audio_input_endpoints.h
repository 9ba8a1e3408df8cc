#pragma once

// Audio inputs named by a stable endpoint identity (the device type's name in
// lowercase, ":" and what names the device: the ALSA PCM, such as
// "alsa:hw:CARD=PCH,DEV=0", or the JACK client, such as "jack:system"), so a saved
// input survives renamed and reordered devices. Message thread only; never throws for
// a system failure: what cannot be read is left out.

#include <string>
#include <vector>

namespace velmora {

struct AudioInputEndpoint {
    std::string name; // unique within the list
    std::string identity; // never empty
    std::vector<std::string> channelLabels; // "Input 1" ... "Input n"; empty when unknown

    bool operator==(const AudioInputEndpoint&) const = default;
};

// One capture device as the system reports it, in its enumeration order.
struct CaptureDeviceRecord {
    std::string identity; // "alsa:..." or "jack:..."; may be empty when unreadable
    std::string name; // friendly name; may be empty
    bool active = true;
    bool capture = true;
    bool readable = true;
    int channelCount = 0; // from the device format; 0 when unknown
};

// Where the capture devices come from: the framework's ALSA device type and our JACK
// type (platform/audio/jack_audio_device.h) in the program, a fake in tests.
class CaptureDeviceSource {
public:
    virtual ~CaptureDeviceSource() = default;
    // The identity of the default capture device; empty when there is none.
    virtual std::string defaultCaptureIdentity() = 0;
    virtual std::vector<CaptureDeviceRecord> captureDevices() = 0;
};

// The framework's ALSA device type, and JACK's when its server is running.
std::vector<AudioInputEndpoint> availableAudioInputEndpoints();

// The same list from any source: the default device first, the rest in enumeration
// order, repeated names numbered " (2)", " (3)", ... and unnamed devices left out.
std::vector<AudioInputEndpoint> availableAudioInputEndpoints(CaptureDeviceSource& source);

} // namespace velmora
