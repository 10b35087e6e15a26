# Unity builds: a target's sources are compiled in batches of ZARNIT_UNITY_BATCH_SIZE, each batch
# one translation unit that includes its files, so that the headers they share are parsed and
# their templates instantiated once per batch instead of once per file. Set ZARNIT_UNITY_BUILD to
# OFF to compile file by file (quicker rebuilds of a single changed file).
#
# The batch files include their sources by paths relative to themselves, so that clean clones
# still share the compiler cache. Files that cannot share a translation unit (two files' local
# names of one spelling, a file's macros that break the next) need no care: the compiler launcher
# (scripts/zarnit-compile) splits a batch that fails to compile and says so, down to single files.

option(ZARNIT_UNITY_BUILD "Compile each target's sources in batches" ON)
set(ZARNIT_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")

# Sources of the standalone program's folders compile alone. They stand on JUCE's standalone
# window, which calls the plug-in's entry point that only the programs define: in a library's
# batch, any test that uses another file of the batch would have to link it.
set(ZARNIT_UNITY_ALONE_PATTERN "/standalone/")

# Sets out to the sources target compiles: the batch files, or the sources themselves.
function(zarnit_unity_sources out target)
    set(sources)
    set(alone)
    foreach(source IN LISTS ARGN)
        if(source MATCHES "${ZARNIT_UNITY_ALONE_PATTERN}")
            list(APPEND alone "${source}")
        else()
            list(APPEND sources "${source}")
        endif()
    endforeach()
    list(LENGTH sources count)
    if(NOT ZARNIT_UNITY_BUILD OR count LESS 2)
        set(${out} ${sources} ${alone} PARENT_SCOPE)
        return()
    endif()
    list(SORT sources)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/unity/${target}")
    set(batches)
    set(batch "")
    set(in_batch 0)
    set(number 0)
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH relative "${dir}" "${source}")
        string(APPEND batch "#include \"${relative}\"\n")
        math(EXPR in_batch "${in_batch} + 1")
        if(in_batch EQUAL ZARNIT_UNITY_BATCH_SIZE)
            math(EXPR number "${number} + 1")
            file(CONFIGURE OUTPUT "${dir}/batch_${number}.cpp" CONTENT "// zarnit unity batch\n${batch}")
            list(APPEND batches "${dir}/batch_${number}.cpp")
            set(batch "")
            set(in_batch 0)
        endif()
    endforeach()
    if(in_batch GREATER 0)
        math(EXPR number "${number} + 1")
        file(CONFIGURE OUTPUT "${dir}/batch_${number}.cpp" CONTENT "// zarnit unity batch\n${batch}")
        list(APPEND batches "${dir}/batch_${number}.cpp")
    endif()
    # GCC treats a file a batch includes as a header: a type defined there in the global
    # namespace (a GoogleTest case, a private struct of a class) that uses a type of the file's
    # anonymous namespace draws -Wsubobject-linkage, which compiled on its own it never does.
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    set(${out} ${batches} ${alone} PARENT_SCOPE)
endfunction()
