# Fuzz targets: each tests/fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput and
# links the folder library it tests (below), or builds in the few sources it
# needs where they are named below.
#
# Every build with tests makes velmora_fuzz_replay_<name>, a plain program that
# runs the target over tests/fuzz/corpus/<name>, and CTest runs it: a target that
# stops linking or a seed that breaks a round trip fails the build or the suite.
#
# With -DVELMORA_FUZZ=ON and clang, every library is instrumented for libFuzzer
# (see the top CMakeLists.txt) and velmora_fuzz_<name> are the fuzzers. They
# need clang's runtimes (libclang-rt-14-dev, which scripts/setup installs):
#
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#       -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
#   cmake --build build-fuzz --target velmora_fuzz
#   build-fuzz/velmora_fuzz_recording_documents -max_total_time=60 \
#       -dict=tests/fuzz/recording_documents.dict <work-corpus> tests/fuzz/corpus/recording_documents
#   build-fuzz/velmora_fuzz_midi_file -max_total_time=600 -dict=tests/fuzz/midi_file.dict \
#       <work-corpus> tests/fuzz/corpus/midi_file
#   build-fuzz/velmora_fuzz_catalog_file -max_total_time=300 -dict=tests/fuzz/catalog_file.dict \
#       <work-corpus> tests/fuzz/corpus/catalog_file

set(VELMORA_FUZZ_LIBRARY_project_text velmora_project_format)
set(VELMORA_FUZZ_LIBRARY_recording_documents velmora_recording_store)
set(VELMORA_FUZZ_LIBRARY_recording_state_mutation velmora_recording_store)
set(VELMORA_FUZZ_LIBRARY_midi_file velmora_midi_files)
set(VELMORA_FUZZ_LIBRARY_catalog_file velmora_plugins)

# The catalogue reader needs only its own sources and JUCE's core module, so
# its replay and its fuzzer build those into themselves instead of linking the
# folder library (which brings the whole framework). The replay runs them under
# the undefined-behaviour sanitizer: the catalogue and the scanner's result
# files are outside input, and what such input could overflow lies in the
# framework's JSON parser and in the reader's number conversions. Every other
# replay links its library as is. Being small, the catalogue fuzzer is the one
# CTest builds with clang (Build.ClangFuzzer, cmake/VelmoraClangCheck.cmake).
set(VELMORA_FUZZ_SOURCES_catalog_file
    "${PROJECT_SOURCE_DIR}/plugins/catalog_file.cpp"
    "${PROJECT_SOURCE_DIR}/model/utf8.cpp")

# Builds a target's own sources and JUCE's core module into <target>.
function(_velmora_fuzz_own_sources target stem)
    target_sources(${target} PRIVATE ${VELMORA_FUZZ_SOURCES_${stem}})
    target_link_libraries(${target} PRIVATE juce::juce_core)
    target_compile_definitions(${target} PRIVATE JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1 JUCE_STANDALONE_APPLICATION=0)
endfunction()

if(VELMORA_FUZZ)
    add_custom_target(velmora_fuzz)
endif()
file(GLOB fuzz_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp")
foreach(src IN LISTS fuzz_sources)
    get_filename_component(stem "${src}" NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" stem "${stem}")
    set(library ${VELMORA_FUZZ_LIBRARY_${stem}})
    if(NOT library)
        set(library velmora_core)
    endif()
    if(VELMORA_BUILD_TESTS)
        set(replay velmora_fuzz_replay_${stem})
        add_executable(${replay} ${src} "${PROJECT_SOURCE_DIR}/tests/fuzz/replay/replay_main.cpp")
        target_include_directories(${replay} PRIVATE "${PROJECT_SOURCE_DIR}")
        if(VELMORA_FUZZ_SOURCES_${stem})
            _velmora_fuzz_own_sources(${replay} ${stem})
            # gcc leaves float-cast-overflow out of "undefined"; clang has it in.
            set(ubsan -fsanitize=undefined,float-cast-overflow -fno-sanitize-recover=all)
            target_compile_options(${replay} PRIVATE ${ubsan} -fno-omit-frame-pointer)
            target_link_options(${replay} PRIVATE ${ubsan})
        else()
            target_link_libraries(${replay} PRIVATE ${library})
        endif()
        if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            # libFuzzer's data provider header comes with clang only.
            target_include_directories(${replay} PRIVATE "${PROJECT_SOURCE_DIR}/tests/fuzz/replay/include")
        endif()
        add_test(NAME FuzzReplay.${stem} COMMAND ${replay} "${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${stem}")
        set_tests_properties(FuzzReplay.${stem} PROPERTIES
            ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
        add_dependencies(velmora_tests ${replay})
    endif()
    if(VELMORA_FUZZ)
        set(exe velmora_fuzz_${stem})
        add_executable(${exe} ${src})
        target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}")
        if(VELMORA_FUZZ_SOURCES_${stem})
            _velmora_fuzz_own_sources(${exe} ${stem})
        else()
            target_link_libraries(${exe} PRIVATE ${library})
        endif()
        target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
        add_dependencies(velmora_fuzz ${exe})
    endif()
endforeach()
