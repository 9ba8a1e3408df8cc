# Build speed, applied once the whole project is declared (a deferred call at
# the end of the top-level CMakeLists.txt), so every folder library made with
# velmora_folder() and every test program of velmora_add_tests() gets it, also
# folders added later, without a line of their own:
#
# - Precompiled headers, each built once and shared (REUSE_FROM) by every
#   target whose flags agree: the standard library; the standard library and
#   JUCE for targets where at least a fifth of the files reach JUCE (their other
#   files take none, since loading JUCE costs more than parsing what they use);
#   the same two with GoogleTest for the test programs, and with Google
#   Benchmark for the benchmark programs (one file each).
# - Test programs compile their files in batches of VELMORA_BATCH, each batch
#   one translation unit (cmake/velmora_batches.py keeps files that define the
#   same names apart). Touching one test file rebuilds its batch and one link.
# - The folder libraries compile theirs in batches of VELMORA_LIBRARY_BATCH
#   the same way: loading a precompiled header costs one to four CPU-seconds
#   of a file's compile, and the project's own headers are parsed once per
#   batch. Smaller than the tests' batches, since library files are edited
#   more often; but the workspace's and the application's libraries take
#   VELMORA_WORKSPACE_BATCH: nearly all their files include the workspace
#   header, which reaches most of the project and was a good part of each
#   batch's compile, so fewer batches parse it fewer times. A library file
#   that defines a name which a header of another file declares (its own
#   helper beside a header's function of that name would make calls
#   ambiguous) goes to another batch. A file that another
#   target compiles too, or that changes the compiler's options with a
#   pragma, compiles alone.
# - Test definitions that hold an absolute path go only to the files that use
#   them, so the other files hit ccache from a clone in another folder.
# - The test programs' own files at -O1: a quarter off their compile time. The
#   test plug-in (which compiles the JUCE modules a second time) at -O0.
#
# -DVELMORA_PCH=OFF -DVELMORA_BATCH=0 compile every file on its own with
# nothing pre-included: the way to check that each file includes what it uses.

option(VELMORA_PCH "Precompile the standard library, JUCE and GoogleTest headers" ON)
set(VELMORA_BATCH 8 CACHE STRING "Test files compiled as one translation unit (0: each file alone)")
set(VELMORA_LIBRARY_BATCH 4 CACHE STRING
    "Library files compiled as one translation unit (0: each file alone; VELMORA_BATCH=0 turns this off too)")
set(VELMORA_WORKSPACE_BATCH 8 CACHE STRING
    "Files of the workspace's and the application's libraries compiled as one translation unit")
set(VELMORA_WORKSPACE_BATCH_USERS velmora_desktop_workspace velmora_app)

# The test programs' own files: most of their compile time is spent optimising
# test bodies, while the code they test stays at the build type's level (-O2).
set(VELMORA_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation of the test programs' own files (empty: the build type's)")

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Clang checks a precompiled header's flags differently; its builds (fuzzing) are by hand.
    set(VELMORA_PCH OFF)
endif()

set(VELMORA_PCH_STANDARD
    <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <cstddef> <cstdint>
    <cstdlib> <cstring> <filesystem> <fstream> <functional> <limits> <map>
    <memory> <mutex> <numbers> <optional> <random> <set> <sstream> <stdexcept>
    <string> <string_view> <system_error> <thread> <unordered_map>
    <unordered_set> <utility> <variant> <vector>)
# juce_audio_processors brings juce_gui_basics, juce_graphics, juce_events,
# juce_data_structures, juce_audio_basics and juce_core with it.
set(VELMORA_PCH_JUCE
    <juce_audio_devices/juce_audio_devices.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_processors/juce_audio_processors.h>)
set(VELMORA_PCH_TESTING <gtest/gtest.h> <gmock/gmock.h>)
set(VELMORA_PCH_BENCHMARK <benchmark/benchmark.h>)

# Owners of the shared precompiled headers. A header is valid only where every
# macro set when it was built is set alike, so the owners set only what all
# their users set too (JUCE's settings, which every folder gets through
# velmora_platform, and GoogleTest's); -fPIC libraries and -fPIE programs
# need one owner each.
function(_velmora_pch_owner name position_independent)
    set(source "${PROJECT_BINARY_DIR}/velmora_pch/${name}.cpp")
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// Owns a shared precompiled header.\n")
    endif()
    add_library(${name} OBJECT "${source}")
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ${position_independent})
    target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

function(_velmora_make_pch_owners)
    _velmora_pch_owner(velmora_pch_standard ON ${VELMORA_PCH_STANDARD})
    target_link_libraries(velmora_pch_standard PRIVATE velmora_juce)
    _velmora_pch_owner(velmora_pch_juce ON ${VELMORA_PCH_STANDARD} ${VELMORA_PCH_JUCE})
    target_link_libraries(velmora_pch_juce PRIVATE velmora_juce)
    if(TARGET velmora_bench)
        # The benchmark programs: the build type's optimisation, no -fPIE flag (as below).
        _velmora_pch_owner(velmora_pch_bench OFF ${VELMORA_PCH_STANDARD} ${VELMORA_PCH_BENCHMARK})
        target_link_libraries(velmora_pch_bench PRIVATE velmora_juce benchmark::benchmark)
        _velmora_pch_owner(velmora_pch_bench_juce OFF
            ${VELMORA_PCH_STANDARD} ${VELMORA_PCH_BENCHMARK} ${VELMORA_PCH_JUCE})
        target_link_libraries(velmora_pch_bench_juce PRIVATE velmora_juce benchmark::benchmark)
    endif()
    if(TARGET GTest::gtest)
        # No -fPIE flag: GCC's default here, and what the test programs' -fPIE means.
        _velmora_pch_owner(velmora_pch_testing OFF ${VELMORA_PCH_STANDARD} ${VELMORA_PCH_TESTING})
        target_link_libraries(velmora_pch_testing PRIVATE velmora_juce GTest::gtest GTest::gmock)
        _velmora_pch_owner(velmora_pch_testing_juce OFF
            ${VELMORA_PCH_STANDARD} ${VELMORA_PCH_TESTING} ${VELMORA_PCH_JUCE})
        target_link_libraries(velmora_pch_testing_juce PRIVATE velmora_juce GTest::gtest GTest::gmock)
        target_compile_options(velmora_pch_testing PRIVATE ${VELMORA_TEST_OPTIMIZE})
        target_compile_options(velmora_pch_testing_juce PRIVATE ${VELMORA_TEST_OPTIMIZE})
    endif()
endfunction()

# The target's own C++ sources, as absolute paths.
function(_velmora_cxx_sources target out)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(found "")
    foreach(file IN LISTS sources)
        if(file MATCHES "^\\$<" OR NOT file MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${dir}")
        list(APPEND found "${file}")
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Gives a target the shared precompiled header that fits it: with JUCE where a
# fifth of its translation units reach JUCE (the others then take none),
# otherwise the standard library alone.
function(_velmora_use_pch target units juce_units plain_owner juce_owner)
    list(LENGTH units count)
    list(LENGTH juce_units juce_count)
    if(count EQUAL 0)
        return()
    endif()
    math(EXPR share "${juce_count} * 5")
    if(share GREATER_EQUAL count)
        target_precompile_headers(${target} REUSE_FROM ${juce_owner})
        foreach(unit IN LISTS units)
            if(NOT unit IN_LIST juce_units)
                set_source_files_properties("${unit}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            endif()
        endforeach()
    else()
        target_precompile_headers(${target} REUSE_FROM ${plain_owner})
    endif()
endfunction()

# A test program's first half: the shared support files come from one object
# library; definitions that hold a path or a generator expression are taken
# off the target (they go to the files that use them, which then compile
# alone). Returns the plan line for cmake/velmora_batches.py.
function(_velmora_prepare_tests target batch out_line)
    _velmora_cxx_sources(${target} sources)
    set(own "")
    set(support "")
    foreach(file IN LISTS sources)
        string(FIND "${file}" "${PROJECT_SOURCE_DIR}/tests/support/" at)
        if(at EQUAL 0)
            list(APPEND support "${file}")
        else()
            list(APPEND own "${file}")
        endif()
    endforeach()
    if(support AND TARGET velmora_test_support)
        get_target_property(kept ${target} SOURCES)
        list(REMOVE_ITEM kept ${support})
        set_property(TARGET ${target} PROPERTY SOURCES ${kept})
        target_link_libraries(${target} PRIVATE velmora_test_support)
    endif()

    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    set(kept_definitions "")
    set(macros "")
    foreach(definition IN LISTS definitions)
        set(value "")
        if(definition MATCHES "^([A-Za-z_][A-Za-z_0-9]*)=(.*)$")
            set(macro "${CMAKE_MATCH_1}")
            set(value "${CMAKE_MATCH_2}")
        endif()
        if(value MATCHES "/|\\$<")
            list(APPEND macros "${macro}")
            set_property(TARGET ${target} APPEND PROPERTY VELMORA_MOVED_DEFINITIONS "${definition}")
        else()
            list(APPEND kept_definitions "${definition}")
        endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${kept_definitions}")
    set_property(TARGET ${target} PROPERTY VELMORA_MOVED_MACROS "${macros}")
    set_property(TARGET ${target} PROPERTY VELMORA_OWN_SOURCES "${own}")
    set(${out_line} "${target}|${batch}|${macros}|${own}" PARENT_SCOPE)
endfunction()

# Compiles the planned batches (read back into velmora_plan_*) in place of the
# files they hold; returns the target's translation units: the batches and the
# files of <sources> compiled alone.
function(_velmora_apply_batches target sources out_units)
    if(velmora_plan_batches)
        set_source_files_properties(${velmora_plan_batched} PROPERTIES HEADER_FILE_ONLY ON)
        target_sources(${target} PRIVATE ${velmora_plan_batches})
    endif()
    set(units ${velmora_plan_batches})
    foreach(file IN LISTS sources)
        if(NOT file IN_LIST velmora_plan_batched)
            list(APPEND units "${file}")
        endif()
    endforeach()
    set(${out_units} "${units}" PARENT_SCOPE)
endfunction()

# A test program's second half, with its plan read back.
function(_velmora_finish_tests target)
    get_target_property(macros ${target} VELMORA_MOVED_MACROS)
    get_target_property(moved ${target} VELMORA_MOVED_DEFINITIONS)
    get_target_property(own ${target} VELMORA_OWN_SOURCES)
    if(macros)
        foreach(macro definition IN ZIP_LISTS macros moved)
            foreach(file IN LISTS velmora_plan_users_${macro})
                set_property(SOURCE "${file}" APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
            endforeach()
        endforeach()
    endif()
    _velmora_apply_batches(${target} "${own}" units)
    target_compile_options(${target} PRIVATE ${VELMORA_TEST_OPTIMIZE})
    if(VELMORA_PCH AND TARGET velmora_pch_testing)
        _velmora_use_pch(${target} "${units}" "${velmora_plan_juce}" velmora_pch_testing velmora_pch_testing_juce)
    endif()
endfunction()

# The C++ sources of every target that is not a folder library: a library file
# that another target compiles too stays out of the library's batches, since
# batching hides it from every target (HEADER_FILE_ONLY is not per target).
function(_velmora_sources_of_other_targets out)
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(manifest GLOBAL PROPERTY VELMORA_LINK_MANIFEST)
    set(found "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        string(REGEX REPLACE "^velmora_" "" name "${target}")
        set(is_library FALSE)
        foreach(entry IN LISTS manifest)
            if(entry MATCHES "^${name}\\|")
                set(is_library TRUE)
            endif()
        endforeach()
        if(NOT is_library)
            _velmora_cxx_sources(${target} sources)
            list(APPEND found ${sources})
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(_velmora_speed_up_all)
    if(VELMORA_PCH)
        _velmora_make_pch_owners()
    endif()
    set(library_batch ${VELMORA_LIBRARY_BATCH})
    if(NOT library_batch GREATER 1 OR NOT VELMORA_BATCH GREATER 1)
        set(library_batch 0)
    endif()
    set(shared "")
    if(library_batch)
        _velmora_sources_of_other_targets(shared)
    endif()
    set(plan_text "")
    set(libraries "")
    get_property(manifest GLOBAL PROPERTY VELMORA_LINK_MANIFEST)
    foreach(entry IN LISTS manifest)
        string(REGEX REPLACE "\\|.*$" "" name "${entry}")
        if((VELMORA_PCH OR library_batch) AND TARGET velmora_${name})
            _velmora_cxx_sources(velmora_${name} sources)
            if(sources)
                list(APPEND libraries velmora_${name})
                set(also "")
                foreach(file IN LISTS sources)
                    if(file IN_LIST shared)
                        list(APPEND also "${file}")
                    endif()
                endforeach()
                set(batch ${library_batch})
                if(batch AND velmora_${name} IN_LIST VELMORA_WORKSPACE_BATCH_USERS)
                    set(batch ${VELMORA_WORKSPACE_BATCH})
                endif()
                string(APPEND plan_text "velmora_${name}|${batch}||${sources}|${also}\n")
            endif()
        endif()
    endforeach()

    set(programs "")
    if(TARGET velmora_tests)
        # The support files every test program shares, compiled once.
        file(GLOB_RECURSE support CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/*.cpp")
        list(FILTER support EXCLUDE REGEX "/main\\.cpp$") # the support programs' own
        if(support)
            add_library(velmora_test_support OBJECT ${support})
            target_include_directories(velmora_test_support PRIVATE "${PROJECT_SOURCE_DIR}")
            target_link_libraries(velmora_test_support PRIVATE velmora_juce GTest::gtest GTest::gmock)
            target_compile_options(velmora_test_support PRIVATE ${VELMORA_TEST_OPTIMIZE})
        endif()
        set(batch ${VELMORA_BATCH})
        if(NOT batch GREATER 1)
            set(batch 0)
        endif()
        get_target_property(candidates velmora_tests MANUALLY_ADDED_DEPENDENCIES)
        foreach(program IN LISTS candidates)
            get_target_property(links ${program} LINK_LIBRARIES)
            if("GTest::gtest" IN_LIST links)
                list(APPEND programs ${program})
                _velmora_prepare_tests(${program} ${batch} line)
                string(APPEND plan_text "${line}\n")
            endif()
        endforeach()
    endif()

    # The benchmark programs, one file each: the planner only tells which reach JUCE.
    set(benchmarks "")
    if(VELMORA_PCH AND TARGET velmora_bench)
        get_target_property(candidates velmora_bench MANUALLY_ADDED_DEPENDENCIES)
        foreach(program IN LISTS candidates)
            _velmora_cxx_sources(${program} sources)
            list(APPEND benchmarks ${program})
            string(APPEND plan_text "${program}|0||${sources}\n")
        endforeach()
    endif()

    # One run of the planner for every target.
    set(out "${PROJECT_BINARY_DIR}/velmora_batches")
    file(WRITE "${out}/plan_input.txt" "${plan_text}")
    execute_process(
        COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/velmora_batches.py"
            --root "${PROJECT_SOURCE_DIR}" --out "${out}" --input "${out}/plan_input.txt"
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cmake/velmora_batches.py failed.")
    endif()

    foreach(library IN LISTS libraries)
        include("${out}/${library}.cmake")
        _velmora_cxx_sources(${library} sources)
        _velmora_apply_batches(${library} "${sources}" units)
        if(VELMORA_PCH)
            _velmora_use_pch(${library} "${units}" "${velmora_plan_juce}" velmora_pch_standard velmora_pch_juce)
        endif()
    endforeach()
    foreach(program IN LISTS programs)
        include("${out}/${program}.cmake")
        _velmora_finish_tests(${program})
    endforeach()
    foreach(program IN LISTS benchmarks)
        include("${out}/${program}.cmake")
        if(velmora_plan_juce)
            target_precompile_headers(${program} REUSE_FROM velmora_pch_bench_juce)
        else()
            target_precompile_headers(${program} REUSE_FROM velmora_pch_bench)
        endif()
    endforeach()

    # The test plug-in compiles the JUCE modules a second time. As a fixture it
    # needs no speed (it processes a few blocks at most), and unoptimised the
    # modules compile in half the time they take at -O1.
    foreach(plugin IN ITEMS velmora_test_plugin velmora_test_plugin_VST3)
        if(TARGET ${plugin})
            target_compile_options(${plugin} PRIVATE -O0)
        endif()
    endforeach()
endfunction()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _velmora_speed_up_all)
