# One CTest entry per self-check switch of the Velmora program (label
# "selfcheck"), each run by run_switch.cmake in its own scratch folder.
#
# velmora_add_self_check(<name> ARGS <arguments...> EXIT <code>
#                        [FIRST <line>] [LAST <line>] [STDERR <line>] [FAULT <id>])
function(velmora_add_self_check name)
    cmake_parse_arguments(ARG "" "EXIT;FIRST;LAST;STDERR;FAULT" "ARGS" ${ARGN})
    string(REPLACE ";" "|" arguments "${ARG_ARGS}")
    set(definitions
        "-DPROGRAM=$<TARGET_FILE:Velmora>"
        "-DWORK=${PROJECT_BINARY_DIR}/selfcheck_runs/${name}"
        "-DARGS=${arguments}"
        "-DEXPECT_EXIT=${ARG_EXIT}")
    foreach(option FIRST LAST STDERR FAULT)
        if(DEFINED ARG_${option})
            set(key ${option})
            if(option STREQUAL "FIRST" OR option STREQUAL "LAST" OR option STREQUAL "STDERR")
                set(key ${option}_LINE)
            endif()
            list(APPEND definitions "-D${key}=${ARG_${option}}")
        endif()
    endforeach()
    add_test(NAME SelfCheck.${name}
        COMMAND "${CMAKE_COMMAND}" ${definitions} -P "${PROJECT_SOURCE_DIR}/tests/selfchecks/run_switch.cmake")
    # The display scripts/test hands each test; without one, run_switch.cmake starts its own.
    set_tests_properties(SelfCheck.${name} PROPERTIES LABELS selfcheck TIMEOUT 400 RESOURCE_GROUPS "display:1")
endfunction()

# The scanner beside the program inspects the fixtures' modules.
add_dependencies(velmora_tests_app velmora_plugin_scanner)
set(fixtures "${PROJECT_BINARY_DIR}/test_plugins")

# Until the quick recorder and workspace checks are built, the smoke test runs its
# launch-recovery and menu-bar checks and then says it is incomplete: exit 1.
velmora_add_self_check(SmokeTest ARGS --smoke-test EXIT 1
    FIRST "Starting Velmora desktop smoke test.")
velmora_add_self_check(SmokeTestReportsABrokenRecoveryCopy ARGS --smoke-test EXIT 1 FAULT launch-recovery
    FIRST "Starting Velmora desktop smoke test."
    STDERR "The previous recovery copy was not kept under a new name.")
velmora_add_self_check(PluginIntegrationNeedsBothFixtures ARGS --plugin-integration-test only-a-synth EXIT 1
    STDERR "The plug-in integration check requires explicit synth and effect fixture paths.")
velmora_add_self_check(PluginIntegrationRefusesAnEffectAsTheSynth
    ARGS --plugin-integration-test "${fixtures}/Velmora Test Effect.vst3" "${fixtures}/Velmora Test Effect.vst3"
    EXIT 1 STDERR "Velmora Test Effect is not a MIDI instrument.")
velmora_add_self_check(PluginIntegrationRefusesAnInstrumentAsTheEffect
    ARGS --plugin-integration-test "${fixtures}/Velmora Test Synth.vst3" "${fixtures}/Velmora Test Synth.vst3"
    EXIT 1 STDERR "Velmora Test Synth is an instrument.")
