# Run by CTest as Build.ClangFuzzer: the documented fuzz build, in a clang
# build folder of its own, builds the plug-in catalogue's fuzzer and one engine
# translation unit, and runs the fuzzer over its seeds for a fixed number of
# inputs. So the fuzz build cannot lose clang's fuzzer and sanitizer runtimes,
# its configuration or the engine unnoticed. The folder is configured once and
# then only brought up to date.
#
# cmake -DSOURCE=<tree> -DBINARY=<folder> -DCLANG_C=<clang> -DCLANG_CXX=<clang++> -P velmora_clang_fuzz_check.cmake
if(NOT EXISTS "${BINARY}/build.ninja")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G Ninja
            "-DCMAKE_C_COMPILER=${CLANG_C}" "-DCMAKE_CXX_COMPILER=${CLANG_CXX}"
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
        RESULT_VARIABLE failed)
    if(failed)
        file(REMOVE "${BINARY}/build.ninja")
        message(FATAL_ERROR "The clang fuzz build does not configure.")
    endif()
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" --parallel 1 --target velmora_fuzz_catalog_file
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "The clang fuzz build does not build velmora_fuzz_catalog_file "
                        "(scripts/setup installs clang's runtimes, libclang-rt-14-dev).")
endif()
# The engine once stopped every fuzz build beyond the catalogue's: the translation
# unit that holds the engine's transparent preset lookup is compiled here too, with
# the fuzz build's own flags (its batch when the library is batched). The rest of
# the engine is parsed by Build.ClangParses; compiling it all here would take minutes.
set(engine_source "engine/schedule/schedule_compatibility.cpp")
set(engine_object "CMakeFiles/velmora_engine.dir/${engine_source}.o")
file(GLOB engine_batches "${BINARY}/velmora_batches/velmora_engine_*.cpp")
foreach(batch IN LISTS engine_batches)
    file(STRINGS "${batch}" holds REGEX "${engine_source}")
    if(holds)
        get_filename_component(batch "${batch}" NAME)
        set(engine_object "CMakeFiles/velmora_engine.dir/velmora_batches/${batch}.o")
    endif()
endforeach()
execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" --parallel 1 --target "${engine_object}"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "The clang fuzz build does not compile ${engine_source}.")
endif()

set(work "${BINARY}/catalog_file_work_corpus")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(
    COMMAND "${BINARY}/velmora_fuzz_catalog_file" -seed=1 -runs=5000 -max_total_time=60
        "-dict=${SOURCE}/tests/fuzz/catalog_file.dict" "${work}" "${SOURCE}/tests/fuzz/corpus/catalog_file"
    RESULT_VARIABLE failed)
file(REMOVE_RECURSE "${work}")
if(failed)
    message(FATAL_ERROR "velmora_fuzz_catalog_file stopped with ${failed}: see its report above.")
endif()
