# Builds the shader catalogue document ("shaders" with its eight entries) from the readable
# sources in modules/zarnit_loudness/resources/shaders (see the README there). Sets
# ZARNIT_SHADER_CATALOGUE to the generated file.

set(zarnit_shader_dir "${PROJECT_SOURCE_DIR}/modules/zarnit_loudness/resources/shaders")
set(ZARNIT_SHADER_CATALOGUE "${CMAKE_BINARY_DIR}/shaders/ShaderCatalogue.json")

function(zarnit_read_shader name out)
    set(path "${zarnit_shader_dir}/${name}.glsl")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(zarnit_json_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(zarnit_fragment_program out body prefix)
    zarnit_read_shader(common common)
    zarnit_read_shader(${body} text)
    zarnit_json_string(json "${common}\n${prefix}${text}")
    set(${out} "${json}" PARENT_SCOPE)
endfunction()

# Shader texts hold semicolons, so the entries are joined as strings, never as CMake lists.
set(zarnit_delta_json "")
foreach(variant RANGE 0 5)
    zarnit_fragment_program(entry delta "const int deltaVariant = ${variant};\n\n")
    if(variant GREATER 0)
        string(APPEND zarnit_delta_json ",\n    ")
    endif()
    string(APPEND zarnit_delta_json "${entry}")
endforeach()
set(zarnit_raster_json "")
foreach(variant RANGE 0 3)
    # Variant 1 rotates, 2 flips, 3 does both.
    math(EXPR rotate_bit "${variant} % 2")
    math(EXPR flip_bit "${variant} / 2")
    set(rotate false)
    set(flip false)
    if(rotate_bit)
        set(rotate true)
    endif()
    if(flip_bit)
        set(flip true)
    endif()
    zarnit_fragment_program(entry raster "const bool ROTATE = ${rotate};\nconst bool FLIP = ${flip};\n\n")
    if(variant GREATER 0)
        string(APPEND zarnit_raster_json ",\n    ")
    endif()
    string(APPEND zarnit_raster_json "${entry}")
endforeach()

zarnit_fragment_program(zarnit_nodelta_json nodelta "")
zarnit_fragment_program(zarnit_null_json null "")
zarnit_fragment_program(zarnit_threshold_json threshold "")
zarnit_fragment_program(zarnit_overlay_json overlay "")
zarnit_fragment_program(zarnit_panel_json panel "")
zarnit_read_shader(vertex zarnit_vertex_source)
zarnit_json_string(zarnit_vertex_json "${zarnit_vertex_source}")

file(CONFIGURE OUTPUT "${ZARNIT_SHADER_CATALOGUE}" CONTENT [[{
  "shaders": {
    "deltaShaders": [
    @zarnit_delta_json@
    ],
    "nodeltaShader": @zarnit_nodelta_json@,
    "nullShader": @zarnit_null_json@,
    "thresholdShader": @zarnit_threshold_json@,
    "overlayShader": @zarnit_overlay_json@,
    "panelShader": @zarnit_panel_json@,
    "vertexShader": @zarnit_vertex_json@,
    "rasterShaders": [
    @zarnit_raster_json@
    ]
  }
}
]] @ONLY)
