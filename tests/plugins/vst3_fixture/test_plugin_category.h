#pragma once

// The VST3 class category of the loaded copy ("Instrument|Synth" or "Fx"),
// asked by the wrapper when the host first reads the plug-in factory.
const char* velmoraTestPluginCategory();
