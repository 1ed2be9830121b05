# Debian's JUCE is built without its bundled copies of libpng, zlib, libjpeg,
# FLAC and Vorbis, so every target that compiles JUCE modules links the
# system libraries instead.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(DORLA_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    libpng zlib libjpeg flac vorbis vorbisenc vorbisfile ogg)

add_library(dorla_juce_system_libs INTERFACE)
target_link_libraries(dorla_juce_system_libs INTERFACE PkgConfig::DORLA_JUCE_SYSTEM_LIBS)
