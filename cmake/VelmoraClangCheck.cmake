# The documented fuzz build uses clang, and gcc-only habits broke it before:
# a target pragma that clang ignores, lambdas that capture structured bindings
# (which clang 14 refuses), a clang without its fuzzer runtime, a comparison of
# a tuple of strings with a tuple of views that libstdc++ 12 offers only to gcc.
# Test files count too: a lambda in the launch-recovery test captured bindings.
# When the build uses another compiler and clang is installed, these tests
# compile the AVX2 kernels with clang, parse the files that had such faults and
# every engine header (in one generated file: a clang parse of a file that
# includes JUCE takes seconds, too many for every engine file), and build one
# fuzzer and one engine unit through the fuzz build and run the fuzzer, so the
# clang build cannot rot unnoticed. The parses use the folder libraries' own
# warnings and fail on any: the workspace's header, which most desktop files
# include, once made 76 files warn (members that override without saying so).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
endif()
find_program(VELMORA_CLANG_CXX NAMES clang++ clang++-14)
find_program(VELMORA_CLANG_C NAMES clang clang-14)
# A check left out for want of a compiler is said in the run's list of skips rather than
# left out unseen; under scripts/test, after scripts/setup has installed clang, it fails.
function(velmora_left_out_clang_check name sentence)
    message(STATUS "${sentence}")
    add_test(NAME ${name}
        COMMAND sh -c "echo '${sentence}'; if [ \"$VELMORA_SETUP_DONE\" = 1 ]; then exit 1; fi; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
if(NOT VELMORA_CLANG_CXX)
    velmora_left_out_clang_check(Build.ClangChecks
        "clang++ is not installed (scripts/setup installs clang): the clang compile checks are left out.")
    return()
endif()

add_test(NAME Build.ClangCompilesTheAvx2Kernels
    COMMAND "${VELMORA_CLANG_CXX}" -std=c++20 -O1 -Wall -Wextra -Werror "-I${PROJECT_SOURCE_DIR}"
        -c "${PROJECT_SOURCE_DIR}/audio_processing/time_stretch/fft_avx2.cpp"
        -o "${CMAKE_CURRENT_BINARY_DIR}/clang_fft_avx2.o")

# Every engine header in one translation unit, so that whatever an engine file
# includes parses with clang for the price of one file.
file(GLOB_RECURSE engine_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/engine/*.h")
list(SORT engine_headers)
set(engine_headers_unit "// Generated at configure time for Build.ClangParses.clang_engine_headers.\n")
foreach(header IN LISTS engine_headers)
    file(RELATIVE_PATH header "${PROJECT_SOURCE_DIR}" "${header}")
    string(APPEND engine_headers_unit "#include \"${header}\"\n")
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/clang_engine_headers.cpp" CONTENT "${engine_headers_unit}")

foreach(check IN ITEMS "document:${PROJECT_SOURCE_DIR}/document/recording_session_state.cpp"
                       "recording_project:${PROJECT_SOURCE_DIR}/recording_project/state_folder/prepared_recording_state.cpp"
                       "delivery_services:${PROJECT_SOURCE_DIR}/delivery_services/bounce_plan.cpp"
                       "engine:${CMAKE_CURRENT_BINARY_DIR}/clang_engine_headers.cpp"
                       "engine:${PROJECT_SOURCE_DIR}/engine/schedule/schedule_compatibility.cpp"
                       "desktop_workspace:${PROJECT_SOURCE_DIR}/desktop/workspace/workspace.cpp"
                       "tests_app:${PROJECT_SOURCE_DIR}/tests/app/launch_recovery_test.cpp")
    string(REPLACE ":" ";" check "${check}")
    list(GET check 0 library)
    list(GET check 1 source)
    get_filename_component(stem "${source}" NAME_WE)
    set(includes "$<TARGET_PROPERTY:velmora_${library},INCLUDE_DIRECTORIES>")
    set(definitions "$<TARGET_PROPERTY:velmora_${library},COMPILE_DEFINITIONS>")
    add_test(NAME Build.ClangParses.${stem}
        COMMAND "${VELMORA_CLANG_CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Wno-unused-parameter -Werror
            "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
            "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
            # What a test program defines for its files (a test file reads them).
            "-DVELMORA_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"" "-DVELMORA_BINARY_DIR=\"${PROJECT_BINARY_DIR}\""
            "${source}"
        COMMAND_EXPAND_LISTS)
endforeach()

# The fuzz build's folder lives in this one; it shares the compiler cache that
# scripts/build sets, so a second run only links (the tests run with a private HOME).
set(fuzz_environment "")
foreach(variable IN ITEMS CCACHE_DIR CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_SLOPPINESS CCACHE_MAXSIZE)
    if(DEFINED ENV{${variable}})
        list(APPEND fuzz_environment "${variable}=$ENV{${variable}}")
    endif()
endforeach()
if(VELMORA_CLANG_C)
    add_test(NAME Build.ClangFuzzer
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}" "-DBINARY=${PROJECT_BINARY_DIR}/clang-fuzz"
            "-DCLANG_C=${VELMORA_CLANG_C}" "-DCLANG_CXX=${VELMORA_CLANG_CXX}"
            -P "${PROJECT_SOURCE_DIR}/cmake/velmora_clang_fuzz_check.cmake")
    set_tests_properties(Build.ClangFuzzer PROPERTIES TIMEOUT 1200 ENVIRONMENT "${fuzz_environment}")
else()
    velmora_left_out_clang_check(Build.ClangFuzzer
        "clang is not installed (scripts/setup installs clang): the clang fuzz build check is left out.")
endif()
