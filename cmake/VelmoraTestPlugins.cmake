# The test VST3 plug-in. juce_add_plugin compiles the JUCE modules again for its
# own target, so there is exactly one plug-in target; its bundle is copied under
# several names and each copy picks its behaviour from its own module name when
# it is loaded (tests/plugins/vst3_fixture/test_plugin.cpp lists the names).
juce_add_plugin(velmora_test_plugin
    PRODUCT_NAME "Velmora Test Plugin"
    COMPANY_NAME "Velmora"
    PLUGIN_MANUFACTURER_CODE Vlmr
    PLUGIN_CODE Vtst
    FORMATS VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx)
target_sources(velmora_test_plugin PRIVATE
    "${PROJECT_SOURCE_DIR}/tests/plugins/vst3_fixture/test_plugin.cpp")
target_compile_definitions(velmora_test_plugin PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_MODAL_LOOPS_PERMITTED=0)
target_link_libraries(velmora_test_plugin
    PRIVATE juce::juce_audio_processors
    PUBLIC juce::juce_recommended_config_flags)

# The copies tell an instrument from an effect through the VST3 class category,
# which the wrapper writes from this macro: here it asks the plug-in at load time.
foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(definitions velmora_test_plugin ${property})
    list(FILTER definitions EXCLUDE REGEX "^JucePlugin_Vst3Category=")
    set_target_properties(velmora_test_plugin PROPERTIES ${property} "${definitions}")
endforeach()
target_compile_definitions(velmora_test_plugin PUBLIC
    "JucePlugin_Vst3Category=velmoraTestPluginCategory()")
target_compile_options(velmora_test_plugin_VST3 PRIVATE
    -include "${PROJECT_SOURCE_DIR}/tests/plugins/vst3_fixture/test_plugin_category.h")

set(VELMORA_TEST_PLUGIN_DIR "${PROJECT_BINARY_DIR}/test_plugins")
set(copy_commands "")
set(copied_bundles "")
foreach(copy IN ITEMS "Velmora Test Synth" "Velmora Test Effect" "Velmora Test Quad Effect"
                      "Velmora Test Big State" "Velmora Test Crash" "Velmora Test Hang"
                      "Velmora Test Exit" "Velmora Test Orphan" "Velmora Test Orphan Crash")
    set(bundle "${VELMORA_TEST_PLUGIN_DIR}/${copy}.vst3")
    set(module_folder "${bundle}/Contents/${JUCE_TARGET_ARCHITECTURE}-linux")
    list(APPEND copy_commands
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${bundle}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${module_folder}"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:velmora_test_plugin_VST3>" "${module_folder}/${copy}.so")
    list(APPEND copied_bundles "${module_folder}/${copy}.so")
endforeach()
add_custom_command(OUTPUT ${copied_bundles}
    ${copy_commands}
    DEPENDS velmora_test_plugin_VST3
    COMMENT "Copying the test VST3 plug-in under its fixture names"
    VERBATIM)
add_custom_target(velmora_test_plugins DEPENDS ${copied_bundles})

if(TARGET velmora_tests_plugins)
    add_dependencies(velmora_tests_plugins velmora_test_plugins)
    target_compile_definitions(velmora_tests_plugins PRIVATE
        VELMORA_TEST_PLUGIN_DIR="${VELMORA_TEST_PLUGIN_DIR}")
endif()

# The application's tests load songs that name the copies through the real engine.
if(TARGET velmora_tests_app)
    add_dependencies(velmora_tests_app velmora_test_plugins)
    target_compile_definitions(velmora_tests_app PRIVATE
        VELMORA_TEST_PLUGIN_DIR="${VELMORA_TEST_PLUGIN_DIR}")
endif()

# The scanner tests run the real scanner program, and call its code directly
# for the watchdog (which ends the process it runs in).
if(TARGET velmora_tests_plugins)
    add_dependencies(velmora_tests_plugins velmora_plugin_scanner)
    target_link_libraries(velmora_tests_plugins PRIVATE velmora_scanner)
    target_compile_definitions(velmora_tests_plugins PRIVATE
        VELMORA_SCANNER_PROGRAM="$<TARGET_FILE:velmora_plugin_scanner>")
endif()
