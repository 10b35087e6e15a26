# One static library per module half. The headless half of a module holds the areas that build
# without the GUI modules (metering, engine, parameter store, settings); the host half holds the
# areas that need juce_audio_processors or the GUI. Sources are picked up per area folder.

set(ZARNIT_MODULES_ROOT "${PROJECT_SOURCE_DIR}/modules")

# "gui" when the links reach the GUI modules (the JUCE GUI library or a module's host half),
# else "base".
function(zarnit_juce_kind out)
    set(kind base)
    foreach(link IN LISTS ARGN)
        if(link MATCHES "^zarnit_juce_gui$|^zarnit_[a-z]+_host(_ara)?$")
            set(kind gui)
        endif()
    endforeach()
    set(${out} ${kind} PARENT_SCOPE)
endfunction()

function(zarnit_add_module_library target)
    cmake_parse_arguments(ARG "" "MODULE" "AREAS;LINKS;RESOURCES" ${ARGN})
    set(sources)
    foreach(area IN LISTS ARG_AREAS)
        file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS
            "${ZARNIT_MODULES_ROOT}/${ARG_MODULE}/${area}/*.cpp")
        list(APPEND sources ${area_sources})
    endforeach()
    if(sources)
        zarnit_unity_sources(sources ${target} ${sources})
        add_library(${target} STATIC ${sources})
        set(scope PUBLIC)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_compile_options(${target} PRIVATE ${ZARNIT_WARNINGS})
        zarnit_juce_kind(kind ${ARG_LINKS})
        zarnit_use_precompiled_headers(${target} ${kind})
    else()
        add_library(${target} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${target} ${scope} "${ZARNIT_MODULES_ROOT}")
    target_link_libraries(${target} ${scope} ${ARG_LINKS})
    # Kept for a second flavour of the same library (zarnit_add_ara_flavour).
    set_property(GLOBAL PROPERTY ZARNIT_MODULE_${target}_ARGS MODULE ${ARG_MODULE} AREAS ${ARG_AREAS})
    set_property(GLOBAL PROPERTY ZARNIT_MODULE_${target}_LINKS ${ARG_LINKS})
    set_property(GLOBAL APPEND PROPERTY ZARNIT_MODULE_LIBRARIES ${target})
endfunction()

# The ARA build's flavour of a module library: <target>_ara, the same areas plus the given ones,
# compiled with ZARNIT_ARA_BUILD=1 (public, so that every header is seen the same way by its
# users) and linked against the ARA flavours of the module libraries it links. The JUCE
# libraries and the data libraries are shared by both flavours.
function(zarnit_add_ara_flavour target)
    cmake_parse_arguments(ARG "" "" "AREAS" ${ARGN})
    get_property(args GLOBAL PROPERTY ZARNIT_MODULE_${target}_ARGS)
    get_property(links GLOBAL PROPERTY ZARNIT_MODULE_${target}_LINKS)
    get_property(modules GLOBAL PROPERTY ZARNIT_MODULE_LIBRARIES)
    set(flavour_links)
    foreach(link IN LISTS links)
        if(link IN_LIST modules)
            list(APPEND flavour_links ${link}_ara)
        else()
            list(APPEND flavour_links ${link})
        endif()
    endforeach()
    zarnit_add_module_library(${target}_ara ${args} ${ARG_AREAS} LINKS ${flavour_links})
    get_target_property(type ${target}_ara TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_compile_definitions(${target}_ara INTERFACE ZARNIT_ARA_BUILD=1)
    else()
        target_compile_definitions(${target}_ara PUBLIC ZARNIT_ARA_BUILD=1)
    endif()
endfunction()
