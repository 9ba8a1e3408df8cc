#include "app/velmora_application.h"

START_JUCE_APPLICATION(velmora::Application)
