# carrier_stub_link_script(<output>): writes the stub's linker script, the linker's own default
# script with four changes. The constants (.rdata) go at the end of the code's section, which is
# read-only as they are: the stub has three sections (code and constants, imports and data,
# relocations), the fewest that scanners' heuristics take for a compiler's (tests/system/
# check-pe-scan), and the constants no longer end in a file block of their own. Microsoft's
# description of the format names read-only tables merged into .text or .rdata as common
# practice; the loader maps each section as its flags say, and nothing writable is executable.
# The zero-filled data (.bss) follows the import tables in their section, the one writable
# section, instead of a section of its own: a section of no file bytes is what packers make,
# not compilers, and scanners' heuristics flag it; this way every section of the stub holds
# file data. And the lists of static constructors and destructors go: the stub's start-up runs
# none, and has none to run (tests/system/CheckStartUp.cmake). And each imported routine's
# member of an import library (libkernel32s00135.o and the like) brings four bytes of .idata$7
# that point at its library's head object: they only make the linker take that object in,
# nothing reads them once linked, and they would end the section's file data (244 bytes for the
# stub's imports). They go; the library's name, in the same section of its tail object, stays.
function(carrier_stub_link_script output)
    execute_process(COMMAND "${CMAKE_LINKER}" --verbose OUTPUT_VARIABLE text RESULT_VARIABLE failed)
    # The script lies between two lines of '=' in what ld prints.
    string(REGEX MATCH "\n=+\n(.*)\n=+\n" script "${text}")
    set(script "${CMAKE_MATCH_1}")
    string(REGEX MATCH "  \\.bss BLOCK\\(__section_alignment__\\) :\n  {\n([^}]*)  }\n" bss "${script}")
    set(zeroed "${CMAKE_MATCH_1}")
    set(last_import "KEEP (SORT(*)(.idata$7))\n")
    string(FIND "${script}" "${last_import}" at)
    if(failed OR NOT bss OR at LESS 0)
        message(FATAL_ERROR "carrier: ${CMAKE_LINKER} --verbose gave no default script of the expected shape")
    endif()
    string(REGEX REPLACE "\n[ \t]*___CTOR_LIST__ = \\.;[^}]*SORT_BY_NAME\\(\\.dtors\\.\\*\\)\\)\\);\n[ \t]*LONG \\(0\\);"
           "" lists_gone "${script}")
    if(lists_gone STREQUAL script)
        message(FATAL_ERROR "carrier: ${CMAKE_LINKER} --verbose gave no constructor lists of the expected shape")
    endif()
    set(script "${lists_gone}")
    string(REGEX MATCH "\n  \\.rdata BLOCK\\(__section_alignment__\\) :\n  {\n([ \t]*\\*\\(\\.rdata\\)\n[ \t]*\\*\\(SORT\\(\\.rdata\\$\\*\\)\\)\n)"
           constants "${script}")
    set(constants_input "${CMAKE_MATCH_1}")
    set(code_end "    PROVIDE (etext = .);\n")
    string(FIND "${script}" "${code_end}" at)
    if(NOT constants OR at LESS 0)
        message(FATAL_ERROR "carrier: ${CMAKE_LINKER} --verbose gave no constants' section of the expected shape")
    endif()
    string(REPLACE "${constants}" "\n  .rdata BLOCK(__section_alignment__) :\n  {\n" script "${script}")
    string(REPLACE "${code_end}" "${constants_input}${code_end}" script "${script}")
    set(imports "  .idata BLOCK(__section_alignment__) :\n")
    string(FIND "${script}" "${imports}" at)
    if(at LESS 0)
        message(FATAL_ERROR "carrier: ${CMAKE_LINKER} --verbose gave no import section of the expected shape")
    endif()
    string(REPLACE "${imports}" "  /DISCARD/ : { *s[0-9]*.o(.idata$7) }\n${imports}" script "${script}")
    string(REPLACE "${bss}" "" script "${script}")
    string(REPLACE "${last_import}" "${last_import}    . = ALIGN(4);\n${zeroed}" script "${script}")
    file(CONFIGURE OUTPUT "${output}" CONTENT "${script}" @ONLY)
endfunction()
