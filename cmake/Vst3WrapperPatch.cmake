# dorla_patch_vst3_wrapper(<wrapper target>)
#
# Keeps JUCE 7.0.5's VST3 wrapper off the heap on the audio thread.
#
# 1. ClientBufferMapperData::setUpInputChannels in
#    juce_audio_processors/format_types/juce_VST3Common.h copies each input
#    bus's DynamicChannelMapping by value ("const auto mapping = map[busIndex];").
#    The mapping holds a std::vector, so every IAudioProcessor::process call
#    allocates and frees once per active input bus. Later JUCE versions take a
#    const reference there. At configure time the installed header is copied
#    into the build tree with that one line changed, and the copy's folder goes
#    ahead of JUCE's modules on the wrapper target's include path (the wrapper
#    includes it as <juce_audio_processors/format_types/juce_VST3Common.h>).
#    Nothing of JUCE is kept in the repository. If the line is not found
#    exactly once (a JUCE update changed the header) the configure stops, so
#    the fix cannot be lost unnoticed: check whether the new header still
#    copies the mapping and drop or adapt this step.
#
# 2. The wrapper's "static thread_local bool" would be given its storage by
#    glibc with malloc on the first parameter change on each audio thread,
#    because the module is loaded with dlopen (dynamic TLS). The initial-exec
#    model reserves it in the static TLS block when the module is loaded.
#    The module's only thread-local is that one byte, well within glibc's
#    static TLS reserve for dlopened modules.
function(dorla_patch_vst3_wrapper target)
    set(header_path "juce_audio_processors/format_types/juce_VST3Common.h")
    set(dorla_installed_vst3_common "${JUCE_MODULES_DIR}/${header_path}")
    if(NOT EXISTS "${dorla_installed_vst3_common}")
        message(FATAL_ERROR "dorla: ${dorla_installed_vst3_common} was not found; "
                            "the VST3 wrapper cannot be patched")
    endif()

    file(READ "${dorla_installed_vst3_common}" text)
    set(copied_mapping "const auto mapping = map[busIndex];")
    set(referenced_mapping "const auto& mapping = map[busIndex];")
    string(FIND "${text}" "${copied_mapping}" first)
    string(FIND "${text}" "${copied_mapping}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR
            "dorla: expected exactly one '${copied_mapping}' in ${dorla_installed_vst3_common}. "
            "The JUCE version changed: check whether the VST3 wrapper still copies the channel "
            "mapping on every process call, then update cmake/Vst3WrapperPatch.cmake.")
    endif()
    string(REPLACE "${copied_mapping}" "${referenced_mapping}" text "${text}")

    # Written through a scratch file and copied only when it differs, so a
    # reconfigure does not rebuild the wrapper.
    set(patched_root "${CMAKE_BINARY_DIR}/juce-vst3-patch")
    file(WRITE "${patched_root}/juce_VST3Common.h.new" "${text}")
    file(MAKE_DIRECTORY "${patched_root}/juce_audio_processors/format_types")
    file(COPY_FILE "${patched_root}/juce_VST3Common.h.new" "${patched_root}/${header_path}" ONLY_IF_DIFFERENT)
    # Reconfigure when the installed header changes.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dorla_installed_vst3_common}")

    target_include_directories(${target} BEFORE PRIVATE "${patched_root}")
    target_compile_options(${target} PRIVATE -ftls-model=initial-exec)
endfunction()
