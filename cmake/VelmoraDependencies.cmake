# System libraries from Debian's packages (scripts/setup installs them).
pkg_check_modules(VELMORA_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)
pkg_check_modules(VELMORA_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(VELMORA_UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(VELMORA_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
pkg_check_modules(VELMORA_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(VELMORA_ALSA REQUIRED IMPORTED_TARGET alsa)
find_library(VELMORA_LAME_LIBRARY mp3lame REQUIRED)
find_path(VELMORA_LAME_INCLUDE lame/lame.h REQUIRED)
add_library(velmora_lame INTERFACE)
target_link_libraries(velmora_lame INTERFACE ${VELMORA_LAME_LIBRARY})
target_include_directories(velmora_lame INTERFACE ${VELMORA_LAME_INCLUDE})

# One name per system library, for the PRIVATE list of velmora_folder().
foreach(lib IN ITEMS CRYPTO UTF8PROC EBUR128 FFMPEG ALSA)
    string(TOLOWER "${lib}" name)
    add_library(velmora_${name} INTERFACE)
    target_link_libraries(velmora_${name} INTERFACE PkgConfig::VELMORA_${lib})
endforeach()

add_library(velmora_system_libs INTERFACE)
target_link_libraries(velmora_system_libs INTERFACE
    PkgConfig::VELMORA_CRYPTO PkgConfig::VELMORA_UTF8PROC PkgConfig::VELMORA_EBUR128
    PkgConfig::VELMORA_FFMPEG PkgConfig::VELMORA_ALSA velmora_lame Threads::Threads)
