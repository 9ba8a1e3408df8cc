set(VELMORA_CORE_FOLDERS "" CACHE INTERNAL "")
set(VELMORA_LAYERS_FILE "${PROJECT_SOURCE_DIR}/cmake/velmora_layers.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELMORA_LAYERS_FILE}")

# Reads the layer file: for every library its line number (its level) and the
# folders it is built from. "library: a b" builds one library from several
# folders; a folder alone names its library with "/" read as "_" (desktop/shell
# builds velmora_desktop_shell). A folder inside another library's folder builds
# only into its own library.
file(STRINGS "${VELMORA_LAYERS_FILE}" velmora_layer_lines)
set(velmora_level 0)
set(VELMORA_ALL_FOLDERS "")
foreach(line IN LISTS velmora_layer_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    math(EXPR velmora_level "${velmora_level} + 1")
    if(line MATCHES "^([a-z_]+):(.*)$")
        set(library "${CMAKE_MATCH_1}")
        separate_arguments(folders UNIX_COMMAND "${CMAKE_MATCH_2}")
        set_property(GLOBAL PROPERTY VELMORA_LEVEL_${library} ${velmora_level})
        set_property(GLOBAL PROPERTY VELMORA_SOURCES_${library} ${folders})
        list(APPEND VELMORA_ALL_FOLDERS ${folders})
        foreach(folder IN LISTS folders)
            set_property(GLOBAL PROPERTY VELMORA_LIBRARY_OF_${folder} ${library})
        endforeach()
    else()
        separate_arguments(folders UNIX_COMMAND "${line}")
        list(APPEND VELMORA_ALL_FOLDERS ${folders})
        foreach(folder IN LISTS folders)
            # desktop/shell builds velmora_desktop_shell.
            string(REPLACE "/" "_" library "${folder}")
            set_property(GLOBAL PROPERTY VELMORA_LEVEL_${library} ${velmora_level})
            set_property(GLOBAL PROPERTY VELMORA_SOURCES_${library} ${folder})
            set_property(GLOBAL PROPERTY VELMORA_LIBRARY_OF_${folder} ${library})
        endforeach()
    endif()
endforeach()

# velmora_folder(<name> [DEPS name...] [PRIVATE name...])
# Builds velmora_<name> from every .cpp below its folders (main.cpp excluded).
# DEPS are the lower folders its files include (linked PUBLIC), and juce where
# one of its headers includes JUCE; PRIVATE names what only its sources use:
# juce (velmora_juce) and the system libraries crypto, utf8proc, ebur128,
# ffmpeg, alsa, lame. scripts/check_layers holds the includes to exactly these links.
function(velmora_folder name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE" ${ARGN})
    get_property(level GLOBAL PROPERTY VELMORA_LEVEL_${name})
    if(NOT level)
        message(FATAL_ERROR "velmora_${name}: add the folder to cmake/velmora_layers.txt first.")
    endif()
    get_property(source_folders GLOBAL PROPERTY VELMORA_SOURCES_${name})
    set(sources "")
    foreach(dir IN LISTS source_folders)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
        list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
        foreach(inner IN LISTS VELMORA_ALL_FOLDERS)
            string(FIND "${inner}" "${dir}/" at)
            if(at EQUAL 0) # a sub-folder built into a library of its own
                set(kept "")
                foreach(file IN LISTS found)
                    string(FIND "${file}" "${PROJECT_SOURCE_DIR}/${inner}/" inside)
                    if(NOT inside EQUAL 0)
                        list(APPEND kept "${file}")
                    endif()
                endforeach()
                set(found ${kept})
            endif()
        endforeach()
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/empty_${name}.cpp")
        if(NOT EXISTS "${placeholder}")
            file(WRITE "${placeholder}" "// ${name} has no sources yet.\n")
        endif()
        set(sources "${placeholder}")
    endif()
    add_library(velmora_${name} STATIC ${sources})
    target_include_directories(velmora_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(velmora_${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    foreach(dep IN LISTS ARG_DEPS)
        get_property(dep_level GLOBAL PROPERTY VELMORA_LEVEL_${dep})
        if(NOT dep_level)
            # Not a folder: JUCE or a system library that a header exposes.
            target_link_libraries(velmora_${name} PUBLIC velmora_${dep})
            continue()
        endif()
        if(NOT dep_level LESS level OR NOT TARGET velmora_${dep})
            message(FATAL_ERROR "velmora_${name} may link only folders on earlier lines of "
                                "cmake/velmora_layers.txt, not '${dep}'.")
        endif()
        target_link_libraries(velmora_${name} PUBLIC velmora_${dep})
    endforeach()
    foreach(dep IN LISTS ARG_PRIVATE)
        target_link_libraries(velmora_${name} PRIVATE velmora_${dep})
    endforeach()
    target_link_libraries(velmora_${name} PUBLIC Threads::Threads)
    # One line per library for the layering check: name|folders|links|private links.
    string(REPLACE ";" " " entry "${name}|${source_folders}|${ARG_DEPS}|${ARG_PRIVATE}")
    set_property(GLOBAL APPEND PROPERTY VELMORA_LINK_MANIFEST "${entry}")
    # The window program's libraries and the scanner stay out of the core.
    if(NOT name MATCHES "^(desktop_.*|app|scanner)$")
        set(VELMORA_CORE_FOLDERS ${VELMORA_CORE_FOLDERS} velmora_${name} CACHE INTERNAL "")
    endif()
endfunction()

# The layering check: every folder's includes against the layer file and the
# links declared above. Its own test runs it on small trees that break each rule.
function(velmora_add_layer_check)
    get_property(manifest GLOBAL PROPERTY VELMORA_LINK_MANIFEST)
    string(REPLACE ";" "\n" manifest "${manifest}")
    file(WRITE "${PROJECT_BINARY_DIR}/velmora_links.txt" "${manifest}\n")
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME Architecture.Layering
        COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/check_layers"
            --source "${PROJECT_SOURCE_DIR}" --links "${PROJECT_BINARY_DIR}/velmora_links.txt")
    add_test(NAME Architecture.LayeringCheckRefusesEachBreak
        COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tests/layering/check_layers_test.py"
            "${PROJECT_SOURCE_DIR}/scripts/check_layers")
    # The top README's layout list names every library of the layer file.
    add_test(NAME Architecture.ReadmeLayout
        COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tests/layering/readme_layout_test.py"
            "${PROJECT_SOURCE_DIR}")
endfunction()

# One GoogleTest executable per folder below tests/, linked to that folder's library.
function(velmora_add_tests)
    file(GLOB test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/*")
    add_custom_target(velmora_tests)
    file(GLOB_RECURSE support CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/*.cpp")
    # The support programs' entry points are programs of their own.
    list(FILTER support EXCLUDE REGEX "/main\\.cpp$")
    # The tests' JACK client, in a process of its own (tests/support/jack_test_client.h).
    add_executable(velmora_jack_test_client "${PROJECT_SOURCE_DIR}/tests/support/jack_test_client/main.cpp"
                   "${PROJECT_SOURCE_DIR}/platform/audio/jack_library.cpp")
    target_include_directories(velmora_jack_test_client PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(velmora_jack_test_client PRIVATE ${CMAKE_DL_LIBS})
    # An address-sanitizer run's leak check beside threads of a loaded module
    # (tests/support/module_thread_locals/main.cpp): it fails without scripts/test's options.
    if(VELMORA_SANITIZE MATCHES "(^|,)address(,|$)")
        set(locals "${PROJECT_SOURCE_DIR}/tests/support/module_thread_locals/main.cpp")
        add_library(velmora_thread_locals_module MODULE "${locals}")
        target_compile_definitions(velmora_thread_locals_module PRIVATE VELMORA_THREAD_LOCALS_MODULE)
        add_executable(velmora_module_thread_locals "${locals}")
        target_link_libraries(velmora_module_thread_locals PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
        add_test(NAME Sanitizer.LeakCheckBesideThreadsOfALoadedModule
            COMMAND velmora_module_thread_locals $<TARGET_FILE:velmora_thread_locals_module>)
        add_dependencies(velmora_module_thread_locals velmora_thread_locals_module)
    endif()
    foreach(dir IN LISTS test_dirs)
        if(NOT IS_DIRECTORY "${dir}")
            continue()
        endif()
        get_filename_component(folder "${dir}" NAME)
        if(folder STREQUAL "support" OR folder STREQUAL "fuzz")
            continue()
        endif()
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
        # The test VST3 plug-in's source is built by cmake/VelmoraTestPlugins.cmake.
        list(FILTER sources EXCLUDE REGEX "/vst3_fixture/")
        if(NOT sources)
            continue()
        endif()
        set(exe velmora_tests_${folder})
        add_executable(${exe} ${sources} ${support})
        get_property(library GLOBAL PROPERTY VELMORA_LIBRARY_OF_${folder})
        if(library AND TARGET velmora_${library})
            set(lib velmora_${library})
        elseif(TARGET velmora_${folder}) # the high half of a split folder
            set(lib velmora_${folder})
        else()
            set(lib velmora_core)
        endif()
        # A folder's tests also cover the sub-folders built into libraries of their own.
        foreach(inner IN LISTS VELMORA_ALL_FOLDERS)
            string(FIND "${inner}" "${folder}/" at)
            if(at EQUAL 0)
                get_property(inner_library GLOBAL PROPERTY VELMORA_LIBRARY_OF_${inner})
                list(APPEND lib velmora_${inner_library})
            endif()
        endforeach()
        target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gmock GTest::gtest_main)
        target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}")
        target_compile_definitions(${exe} PRIVATE
            VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
            VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}"
            VELMORA_JACK_TEST_CLIENT_PROGRAM="$<TARGET_FILE:velmora_jack_test_client>")
        add_dependencies(${exe} velmora_jack_test_client)
        # Each test takes one display while it runs (ignored unless ctest is given the
        # resource file scripts/test writes).
        gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "VELMORA_TESTING=1" TIMEOUT 600 RESOURCE_GROUPS "display:1")
        add_dependencies(velmora_tests ${exe})
    endforeach()
endfunction()

# One Google Benchmark program per file below bench/ (grouped in sub-folders by
# area, named by the file alone); velmora_bench builds them all.
function(velmora_add_benchmarks)
    find_package(benchmark REQUIRED)
    # Each program links the whole core and JUCE; gold (part of binutils) does
    # that in about half the time of the default linker.
    find_program(VELMORA_GOLD ld.gold)
    add_custom_target(velmora_bench)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/bench/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/bench/support/")
    foreach(src IN LISTS sources)
        get_filename_component(stem "${src}" NAME_WE)
        set(exe velmora_bench_${stem})
        add_executable(${exe} ${src})
        target_link_libraries(${exe} PRIVATE velmora_core benchmark::benchmark benchmark::benchmark_main)
        target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}")
        if(VELMORA_GOLD)
            target_link_options(${exe} PRIVATE -fuse-ld=gold)
        endif()
        add_dependencies(velmora_bench ${exe})
    endforeach()
endfunction()
