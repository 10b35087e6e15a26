# Precompiled JUCE headers. Parsing the JUCE module headers takes most of the time of every
# translation unit, so each unit starts from a precompiled set instead. A set is built once per
# kind of code and reused by every target of that kind (a reuse needs the same position-
# independence flag and the same macros that the headers read):
#   base library / gui library  - the module libraries of the headless and the host halves;
#   base program / gui program  - executables, their GoogleTest and GoogleMock headers included;
#   gui tool                    - executables without GoogleTest (benchmarks, tools), whose units
#                                 lack the macros GoogleTest's targets define.
# The headless halves and the suites built on them see only the modules they link. Set
# CMAKE_DISABLE_PRECOMPILE_HEADERS to build without.

# Only modules the code includes: a module's headers change what others' calls resolve to (juce_dsp's
# jmin and jmax overloads, for one, do not compile beside some of ours).
set(zarnit_pch_base_headers
    <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h> <juce_audio_formats/juce_audio_formats.h>)
set(zarnit_pch_gui_headers ${zarnit_pch_base_headers}
    <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h> <juce_gui_extra/juce_gui_extra.h>
    <juce_opengl/juce_opengl.h> <juce_audio_devices/juce_audio_devices.h>
    <juce_audio_processors/juce_audio_processors.h> <juce_audio_utils/juce_audio_utils.h>)
set(zarnit_pch_test_headers <gtest/gtest.h> <gmock/gmock.h>)

set(zarnit_pch_dir "${CMAKE_BINARY_DIR}/precompiled")
file(MAKE_DIRECTORY "${zarnit_pch_dir}")
file(CONFIGURE OUTPUT "${zarnit_pch_dir}/library.cpp" CONTENT "// The precompiled headers' own unit.\n")
file(CONFIGURE OUTPUT "${zarnit_pch_dir}/program.cpp" CONTENT "int main() { return 0; }\n")

# One holder target per set: an object library for the libraries' -fPIC, a program for the
# executables' -fPIE.
function(zarnit_add_pch_holder name kind headers)
    if(kind STREQUAL "library")
        add_library(${name} OBJECT "${zarnit_pch_dir}/library.cpp")
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    elseif(kind STREQUAL "tool")
        # Built only for a tree that builds such a program.
        add_executable(${name} EXCLUDE_FROM_ALL "${zarnit_pch_dir}/program.cpp")
    else()
        add_executable(${name} "${zarnit_pch_dir}/program.cpp")
    endif()
    target_link_libraries(${name} PRIVATE zarnit_juce_config ${ARGN})
    target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    zarnit_add_pch_holder(zarnit_pch_base_library library "${zarnit_pch_base_headers}")
    zarnit_add_pch_holder(zarnit_pch_gui_library library "${zarnit_pch_gui_headers}")
endif()

# The program sets need GoogleTest's targets (tests/CMakeLists.txt calls this once they exist).
function(zarnit_add_program_pch_holders)
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        return()
    endif()
    # A program links: JUCE's headers make every unit refer to a symbol of its library.
    zarnit_add_pch_holder(zarnit_pch_base_program program "${zarnit_pch_base_headers};${zarnit_pch_test_headers}"
                          zarnit_juce_base GTest::gtest GTest::gmock)
    zarnit_add_pch_holder(zarnit_pch_gui_program program "${zarnit_pch_gui_headers};${zarnit_pch_test_headers}"
                          zarnit_juce_gui GTest::gtest GTest::gmock)
    zarnit_add_pch_holder(zarnit_pch_gui_tool_program tool "${zarnit_pch_gui_headers}" zarnit_juce_gui)
endfunction()

# Gives the target the precompiled set of its kind: "base" or "gui" by the JUCE libraries it
# links ("gui_tool" for a program without GoogleTest), library or program by its type.
function(zarnit_use_precompiled_headers target modules)
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(holder zarnit_pch_${modules}_program)
    else()
        set(holder zarnit_pch_${modules}_library)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()
