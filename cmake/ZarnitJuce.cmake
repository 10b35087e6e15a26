# Compiles the JUCE modules exactly once, into two static libraries:
#   zarnit_juce_base - the modules the engine and the metering need (no GUI);
#   zarnit_juce_gui  - the GUI, device and plug-in hosting modules on top of it.
# Debian's JUCE exports its modules as INTERFACE targets that carry their sources to every
# consumer; linking them into several targets would compile them twice and clash. So the
# module sources are compiled here directly, with one set of module settings for all of them.

find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZARNIT_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg)
# juce_core: HTTPS through curl, zlib; the rest belongs to graphics, devices and OpenGL.
pkg_check_modules(ZARNIT_BASE_DEPS REQUIRED IMPORTED_TARGET libcurl zlib)
pkg_check_modules(ZARNIT_GUI_DEPS REQUIRED IMPORTED_TARGET freetype2 fontconfig alsa gl libpng libjpeg)

get_target_property(ZARNIT_JUCE_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)

set(ZARNIT_JUCE_BASE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats juce_dsp)
set(ZARNIT_JUCE_GUI_MODULES
    juce_graphics juce_gui_basics juce_gui_extra juce_opengl
    juce_audio_devices juce_audio_processors juce_audio_utils)

# Settings every translation unit that includes a JUCE header must share.
add_library(zarnit_juce_config INTERFACE)
target_include_directories(zarnit_juce_config SYSTEM INTERFACE
    "${ZARNIT_JUCE_MODULES_DIR}"
    "${ZARNIT_JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
set(zarnit_module_flags)
foreach(module IN LISTS ZARNIT_JUCE_BASE_MODULES ZARNIT_JUCE_GUI_MODULES)
    list(APPEND zarnit_module_flags JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(zarnit_juce_config INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    ${zarnit_module_flags}
    JUCE_MODULE_AVAILABLE_juce_audio_plugin_client=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_CURL=1
    JUCE_WEB_BROWSER=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_JACK=0
    JUCE_LOG_ASSERTIONS=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
target_compile_features(zarnit_juce_config INTERFACE cxx_std_20)

function(zarnit_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;LINKS" ${ARGN})
    set(sources)
    foreach(module IN LISTS ARG_MODULES)
        list(APPEND sources "${ZARNIT_JUCE_MODULES_DIR}/${module}/${module}.cpp")
    endforeach()
    add_library(${target} STATIC ${sources})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${target} PUBLIC zarnit_juce_config ${ARG_LINKS})
    # JUCE's own sources are not ours to lint.
    target_compile_options(${target} PRIVATE -w)
endfunction()

zarnit_add_juce_library(zarnit_juce_base
    MODULES ${ZARNIT_JUCE_BASE_MODULES}
    LINKS PkgConfig::ZARNIT_CODECS PkgConfig::ZARNIT_BASE_DEPS rt dl pthread)
zarnit_add_juce_library(zarnit_juce_gui
    MODULES ${ZARNIT_JUCE_GUI_MODULES}
    LINKS zarnit_juce_base PkgConfig::ZARNIT_GUI_DEPS)
