# carrier_add_bootstrapper(<target> PACKAGE <installer file or target> PRODUCT_TEXT <text>
#                          VALUE_NAME <text> [OUTPUT_NAME <file name>])
# Builds a bootstrapper that carries the installer as its package resource (id 137) and the
# two texts as string-table entries 1 and 2. Without PACKAGE the stub carries no package.

set(CARRIER_PACKAGE_RESOURCE_TYPE BWPACKAGE)
find_program(CARRIER_PYTHON3 python3 REQUIRED)

# A text as the inside of an rc wide-string literal.
function(_carrier_rc_text out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\"\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(carrier_add_bootstrapper target)
    cmake_parse_arguments(ARG "" "PACKAGE;PRODUCT_TEXT;VALUE_NAME;OUTPUT_NAME" "" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "carrier_add_bootstrapper(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    _carrier_rc_text(CARRIER_RC_PRODUCT_TEXT "${ARG_PRODUCT_TEXT}")
    _carrier_rc_text(CARRIER_RC_VALUE_NAME "${ARG_VALUE_NAME}")

    # The package is copied beside the rc file, so that a changed installer (a file or a
    # target's output) rebuilds the bootstrapper.
    set(package_copy "")
    if(ARG_PACKAGE)
        if(TARGET ${ARG_PACKAGE})
            set(package_source "$<TARGET_FILE:${ARG_PACKAGE}>")
        else()
            get_filename_component(package_source "${ARG_PACKAGE}" ABSOLUTE)
            if(NOT EXISTS "${package_source}")
                message(FATAL_ERROR "carrier_add_bootstrapper(${target}): no package file ${package_source}")
            endif()
        endif()
        set(package_copy "${CMAKE_CURRENT_BINARY_DIR}/${target}.package")
        add_custom_command(OUTPUT "${package_copy}"
            COMMAND ${CMAKE_COMMAND} -E copy "${package_source}" "${package_copy}"
            DEPENDS ${ARG_PACKAGE} VERBATIM)
        add_custom_target(${target}_package DEPENDS "${package_copy}")
        _carrier_rc_text(rc_package "${package_copy}")
        set(CARRIER_RC_PACKAGE_LINE "137 ${CARRIER_PACKAGE_RESOURCE_TYPE} \"${rc_package}\"")
        # ---- Stand-in for the wrap tooling's digest step (replaced when that lands) ----
        # The package's Adler-32 as resource 138: 4 bytes, least significant first.
        set(package_digest "${package_copy}.adler32")
        add_custom_command(OUTPUT "${package_digest}"
            COMMAND "${CARRIER_PYTHON3}" -c
                "import struct,sys,zlib; d=open(sys.argv[1],'rb').read(); open(sys.argv[2],'wb').write(struct.pack('<I',zlib.adler32(d)))"
                "${package_copy}" "${package_digest}"
            DEPENDS "${package_copy}" VERBATIM)
        add_custom_target(${target}_digest DEPENDS "${package_digest}")
        add_dependencies(${target}_package ${target}_digest)
        _carrier_rc_text(rc_digest "${package_digest}")
        string(APPEND CARRIER_RC_PACKAGE_LINE "\n138 ${CARRIER_PACKAGE_RESOURCE_TYPE} \"${rc_digest}\"")
        # ---- end of the stand-in ----
    else()
        set(CARRIER_RC_PACKAGE_LINE "")
    endif()

    set(rc_file "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
    configure_file("${CARRIER_SOURCE_DIR}/res/bootstrapper.rc.in" "${rc_file}" @ONLY)

    add_executable(${target} WIN32 "${rc_file}" $<TARGET_OBJECTS:carrier_entry>)
    target_link_libraries(${target} PRIVATE carrier_core)
    target_link_options(${target} PRIVATE ${CARRIER_STUB_LINK_OPTIONS})
    if(package_copy)
        set_source_files_properties("${rc_file}" PROPERTIES OBJECT_DEPENDS "${package_copy};${package_digest}")
        add_dependencies(${target} ${target}_package)
        # The package stays in the mapped file, whatever its size (see align-resources).
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CARRIER_PYTHON3}" "${CARRIER_SOURCE_DIR}/cmake/align-resources" "$<TARGET_FILE:${target}>"
            VERBATIM)
    endif()
    if(ARG_OUTPUT_NAME)
        string(REGEX REPLACE "\\.[eE][xX][eE]$" "" output_name "${ARG_OUTPUT_NAME}")
        set_target_properties(${target} PROPERTIES OUTPUT_NAME "${output_name}")
    endif()
endfunction()
