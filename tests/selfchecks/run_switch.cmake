# Runs `Velmora <arguments>` on a virtual display in a scratch home and temporary folder
# and checks what a self-check switch promises: the exit code, the exact first and
# last lines on standard output, the sentence on standard error, and that the
# check's private temporary root is gone afterwards.
#
# -DPROGRAM=<Velmora>  -DWORK=<scratch folder>  -DARGS=<arguments, separated by |>
# -DEXPECT_EXIT=<code> [-DFIRST_LINE=...] [-DLAST_LINE=...] [-DSTDERR_LINE=...] [-DSTDERR_LAST_LINE=...]
# [-DLINES=<every output line, separated by |>] [-DFAULT=<VELMORA_SELFCHECK_FAULT>]
# [-DENV=<VARIABLE=value pairs, separated by |>] [-DPROGRAM_TIMEOUT=<seconds, default 300>]
#
# The user's settings folder of the scratch home holds Velmora's own files before the
# run; they must come out byte for byte the same, and nothing may be added beside them.

foreach(required PROGRAM WORK ARGS EXPECT_EXIT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "run_switch.cmake needs -D${required}=...")
    endif()
endforeach()

if(NOT DEFINED PROGRAM_TIMEOUT)
    set(PROGRAM_TIMEOUT 300)
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/tmp" "${WORK}/run")
set(environment
    "HOME=${WORK}/home" "TMPDIR=${WORK}/tmp" "XDG_RUNTIME_DIR=${WORK}/run" "XDG_CONFIG_HOME=${WORK}/home/.config")
if(DEFINED FAULT)
    list(APPEND environment "VELMORA_SELFCHECK_FAULT=${FAULT}")
endif()
if(DEFINED ENV)
    string(REPLACE "|" ";" extra "${ENV}")
    list(APPEND environment ${extra})
endif()

set(settings "${WORK}/home/.config/Velmora")
file(MAKE_DIRECTORY "${settings}")
file(WRITE "${settings}/RecentProjects.json" "{\"version\": 1, \"projects\": []}\n")
file(WRITE "${settings}/WorkspaceLayout.json" "{\"kept\": true}\n")
file(WRITE "${settings}/MidiControllerLinks.json" "{\"links\": []}\n")
file(GLOB_RECURSE settingsBefore LIST_DIRECTORIES true "${settings}/*")
set(hashesBefore "")
foreach(path IN LISTS settingsBefore)
    if(NOT IS_DIRECTORY "${path}")
        file(SHA256 "${path}" hash)
        list(APPEND hashesBefore "${path}=${hash}")
    endif()
endforeach()
string(REPLACE "|" ";" arguments "${ARGS}")

# A display that ctest handed this test (scripts/test starts one virtual X server per
# parallel test) is used as it is; otherwise the program gets a virtual display of its
# own, as large as the biggest window size the checks lay out (the default is 640x480x8).
# Without -noreset the server resets when the program disconnects and signals
# xvfb-run while it cleans up, which then fails a quick run with its own exit code 5.
set(launcher xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
if(DEFINED ENV{CTEST_RESOURCE_GROUP_0_DISPLAY})
    string(REGEX MATCH "id:([0-9]+)" given "$ENV{CTEST_RESOURCE_GROUP_0_DISPLAY}")
    if(NOT "${CMAKE_MATCH_1}" STREQUAL "")
        list(APPEND environment "DISPLAY=:${CMAKE_MATCH_1}")
        set(launcher "")
    endif()
endif()

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${environment} ${launcher} "${PROGRAM}" ${arguments}
    WORKING_DIRECTORY "${WORK}"
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE code
    TIMEOUT ${PROGRAM_TIMEOUT})

set(failures "")
if(NOT "${code}" STREQUAL "${EXPECT_EXIT}")
    string(APPEND failures "exit code ${code}, expected ${EXPECT_EXIT}\n")
endif()

string(REGEX REPLACE "\n+$" "" trimmed "${out}")
string(REPLACE ";" "\\;" trimmed "${trimmed}")
string(REPLACE "\n" ";" lines "${trimmed}")
list(LENGTH lines count)
if(DEFINED FIRST_LINE)
    set(first "")
    if(count GREATER 0)
        list(GET lines 0 first)
    endif()
    if(NOT "${first}" STREQUAL "${FIRST_LINE}")
        string(APPEND failures "first output line '${first}', expected '${FIRST_LINE}'\n")
    endif()
endif()
if(DEFINED LAST_LINE)
    set(last "")
    if(count GREATER 0)
        list(GET lines -1 last)
    endif()
    if(NOT "${last}" STREQUAL "${LAST_LINE}")
        string(APPEND failures "last output line '${last}', expected '${LAST_LINE}'\n")
    endif()
endif()
if(DEFINED STDERR_LINE)
    string(FIND "\n${err}" "\n${STDERR_LINE}\n" at)
    if(at EQUAL -1)
        string(APPEND failures "standard error lacks the line '${STDERR_LINE}'\n")
    endif()
endif()

# The sentence the check ended with, when an earlier report on standard error must not
# be taken for it.
if(DEFINED STDERR_LAST_LINE)
    string(REGEX REPLACE "\n+$" "" errTrimmed "${err}")
    string(FIND "${errTrimmed}" "\n" lastBreak REVERSE)
    math(EXPR lastStart "${lastBreak} + 1")
    string(SUBSTRING "${errTrimmed}" ${lastStart} -1 lastErr)
    if(NOT "${lastErr}" STREQUAL "${STDERR_LAST_LINE}")
        string(APPEND failures "last line on standard error '${lastErr}', expected '${STDERR_LAST_LINE}'\n")
    endif()
endif()

if(DEFINED LINES)
    # A line's own semicolons reach here as separators too (CMake lists), so both sides
    # are compared as text with lines and semicolons alike turned into separators.
    string(REPLACE "|" ";" expected "${LINES}")
    string(REGEX REPLACE "\n+$" "" flat "${out}")
    string(REPLACE "\n" ";" flat "${flat}")
    if(NOT "${flat}" STREQUAL "${expected}")
        string(REPLACE ";" "\n  " shown "${expected}")
        string(APPEND failures "standard output differs; expected exactly:\n  ${shown}\n")
    endif()
endif()

file(GLOB_RECURSE settingsAfter LIST_DIRECTORIES true "${settings}/*")
set(hashesAfter "")
foreach(path IN LISTS settingsAfter)
    if(NOT IS_DIRECTORY "${path}")
        file(SHA256 "${path}" hash)
        list(APPEND hashesAfter "${path}=${hash}")
    endif()
endforeach()
if(NOT "${settingsAfter}" STREQUAL "${settingsBefore}" OR NOT "${hashesAfter}" STREQUAL "${hashesBefore}")
    string(APPEND failures "the user's Velmora settings changed: ${settingsAfter}\n")
endif()

file(GLOB leftovers "${WORK}/tmp/velmora-selfcheck-*")
if(leftovers)
    string(APPEND failures "the private temporary root was left behind: ${leftovers}\n")
endif()

if(failures)
    message(FATAL_ERROR "${failures}--- standard output ---\n${out}--- standard error ---\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
