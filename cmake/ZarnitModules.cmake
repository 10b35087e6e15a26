# One static library per module half. The headless half of a module holds the areas that build
# without the GUI modules (metering, engine, parameter store, settings); the host half holds the
# areas that need juce_audio_processors or the GUI. Sources are picked up per area folder.

set(ZARNIT_MODULES_ROOT "${PROJECT_SOURCE_DIR}/modules")

function(zarnit_add_module_library target)
    cmake_parse_arguments(ARG "" "MODULE" "AREAS;LINKS;RESOURCES" ${ARGN})
    set(sources)
    foreach(area IN LISTS ARG_AREAS)
        file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS
            "${ZARNIT_MODULES_ROOT}/${ARG_MODULE}/${area}/*.cpp")
        list(APPEND sources ${area_sources})
    endforeach()
    if(sources)
        add_library(${target} STATIC ${sources})
        set(scope PUBLIC)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_compile_options(${target} PRIVATE ${ZARNIT_WARNINGS})
    else()
        add_library(${target} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${target} ${scope} "${ZARNIT_MODULES_ROOT}")
    target_link_libraries(${target} ${scope} ${ARG_LINKS})
endfunction()
