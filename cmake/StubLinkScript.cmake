# carrier_stub_link_script(<output>): writes the stub's linker script, the linker's own default
# script with one change: the constants (.rdata) join the import tables in one section, which
# saves the file alignment's padding of one section. The section keeps the name .idata, since
# ld finds the import directory by that name, and the import tables come first in it;
# cmake/finish-stub then marks it read-only (the loader makes the import address table
# writable while it binds it).
function(carrier_stub_link_script output)
    execute_process(COMMAND "${CMAKE_LINKER}" --verbose OUTPUT_VARIABLE text RESULT_VARIABLE failed)
    # The script lies between two lines of '=' in what ld prints.
    string(REGEX MATCH "\n=+\n(.*)\n=+\n" script "${text}")
    set(script "${CMAKE_MATCH_1}")
    string(REGEX MATCH "  \\.rdata BLOCK\\(__section_alignment__\\) :\n  {\n([^}]*)  }\n" rdata "${script}")
    set(constants "${CMAKE_MATCH_1}")
    set(last_import "KEEP (SORT(*)(.idata$7))\n")
    string(FIND "${script}" "${last_import}" at)
    if(failed OR NOT rdata OR at LESS 0)
        message(FATAL_ERROR "carrier: ${CMAKE_LINKER} --verbose gave no default script of the expected shape")
    endif()
    string(REPLACE "${rdata}" "" script "${script}")
    string(REPLACE "${last_import}" "${last_import}    . = ALIGN(4);\n${constants}" script "${script}")
    file(CONFIGURE OUTPUT "${output}" CONTENT "${script}" @ONLY)
endfunction()
