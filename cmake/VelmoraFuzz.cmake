# libFuzzer targets (developer builds only, never CI). Each tests/fuzz/<name>_fuzz.cpp
# becomes velmora_fuzz_<name>, built with the recording sources it needs, all of them
# instrumented with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer:
#
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#       -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
#   cmake --build build-fuzz --target velmora_fuzz
#   build-fuzz/velmora_fuzz_recording_documents -max_total_time=60 \
#       -dict=tests/fuzz/recording_documents.dict <work-corpus> tests/fuzz/corpus/recording_documents
#   build-fuzz/velmora_fuzz_midi_file -max_total_time=600 -dict=tests/fuzz/midi_file.dict \
#       <work-corpus> tests/fuzz/corpus/midi_file

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang: configure a separate build folder with CC=clang CXX=clang++.")
endif()

set(VELMORA_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

# Only the plain C++ sources a target reads, so the fuzz build compiles no JUCE.
set(VELMORA_FUZZ_RECORDING_SOURCES
    recording_store/state/recording_fields.cpp
    recording_store/state/recording_index.cpp
    recording_store/state/recording_json.cpp
    recording_store/state/recording_order.cpp
    recording_store/state/recording_state.cpp
    recording_store/state/recording_state_document.cpp
    recording_store/state/recording_validation.cpp)
list(TRANSFORM VELMORA_FUZZ_RECORDING_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/")

add_custom_target(velmora_fuzz)
file(GLOB fuzz_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp")
foreach(src IN LISTS fuzz_sources)
    get_filename_component(stem "${src}" NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" stem "${stem}")
    set(exe velmora_fuzz_${stem})
    add_executable(${exe} ${src} ${VELMORA_FUZZ_RECORDING_SOURCES})
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_options(${exe} PRIVATE ${VELMORA_FUZZ_FLAGS})
    target_link_options(${exe} PRIVATE ${VELMORA_FUZZ_FLAGS})
    add_dependencies(velmora_fuzz ${exe})
endforeach()

# The project text reader needs the song model, patterns and media code: they are
# built instrumented into one archive, from which the linker takes only what the
# reader reaches (the FFmpeg and display-text sources would pull in JUCE).
if(TARGET velmora_fuzz_project_text)
    file(GLOB_RECURSE VELMORA_FUZZ_PROJECT_SOURCES CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/platform/*.cpp" "${PROJECT_SOURCE_DIR}/storage/*.cpp"
        "${PROJECT_SOURCE_DIR}/model/*.cpp" "${PROJECT_SOURCE_DIR}/patterns/*.cpp"
        "${PROJECT_SOURCE_DIR}/project_format/*.cpp"
        "${PROJECT_SOURCE_DIR}/instruments/*.cpp")
    list(FILTER VELMORA_FUZZ_PROJECT_SOURCES EXCLUDE REGEX "/(ffmpeg_audio_format|display_texts)\\.cpp$")
    add_library(velmora_fuzz_project_sources STATIC ${VELMORA_FUZZ_PROJECT_SOURCES})
    target_include_directories(velmora_fuzz_project_sources PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(velmora_fuzz_project_sources PRIVATE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_libraries(velmora_fuzz_project_text PRIVATE velmora_fuzz_project_sources velmora_system_libs)
endif()

# The MIDI file reader: its own sources, the song model and project helpers from
# the instrumented archive above.
if(TARGET velmora_fuzz_midi_file)
    target_sources(velmora_fuzz_midi_file PRIVATE
        "${PROJECT_SOURCE_DIR}/midi_files/midi_chunk_reader.cpp"
        "${PROJECT_SOURCE_DIR}/midi_files/midi_file_import.cpp"
        "${PROJECT_SOURCE_DIR}/midi_files/midi_import_builder.cpp"
        "${PROJECT_SOURCE_DIR}/midi_files/standard_midi_file_reader.cpp"
        "${PROJECT_SOURCE_DIR}/midi_files/imported_midi_tracks.cpp")
    target_link_libraries(velmora_fuzz_midi_file PRIVATE velmora_fuzz_project_sources velmora_system_libs)
endif()
