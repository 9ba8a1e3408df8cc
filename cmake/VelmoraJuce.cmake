# The JUCE modules are compiled exactly once, into velmora_juce; every other
# target links it and gets JUCE's include paths and module settings from it.
add_library(velmora_juce STATIC)
target_link_libraries(velmora_juce
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
        juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
        juce::juce_audio_processors juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::VELMORA_CODECS)
target_compile_definitions(velmora_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
target_compile_definitions(velmora_juce INTERFACE
    $<TARGET_PROPERTY:velmora_juce,COMPILE_DEFINITIONS>)
# JUCE 7.0.5's child process closes its pipe's number a second time after closing its
# stream, which can cut a descriptor another thread has just opened (an X connection of
# a plug-in's own framework copy ended the program). The header gives the stream a
# duplicate of its own; it goes into the core source file of every target that builds
# the framework in this folder (this library, the test plug-in, the fuzzers).
set_source_files_properties("${JUCE_MODULES_DIR}/juce_core/juce_core.cpp" PROPERTIES
    COMPILE_OPTIONS "-include;${PROJECT_SOURCE_DIR}/cmake/juce_child_process_pipe.h")
# The framework's JACK device stays out: it restarts its callback, with the channels
# packed anew, whenever a port's connections change. The device managers offer ours
# instead (platform/audio/jack_audio_device.h), which loads libjack at run time as well.
# JUCE 7.0.5's GIF decoder reads two bytes before its buffer when it decodes the
# built-in drag cursor. The framework is not ours to mend, so the undefined-behaviour
# sanitizer's bounds check is off in its sources alone; AddressSanitizer still covers them.
if(VELMORA_SANITIZE MATCHES "(^|,)undefined(,|$)")
    target_compile_options(velmora_juce PRIVATE -fno-sanitize=bounds)
endif()
target_include_directories(velmora_juce INTERFACE
    $<TARGET_PROPERTY:velmora_juce,INCLUDE_DIRECTORIES>)
set_target_properties(velmora_juce PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
