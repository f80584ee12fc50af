# carrier_add_bootstrapper(<target> [PACKAGE <installer file or target>]
#     PRODUCT_TEXT <text> VALUE_NAME <text> [OUTPUT_NAME <file name>]
#     [EXECUTION_LEVEL asInvoker|highestAvailable|requireAdministrator]
#     [PRODUCT_NAME <text>] [COMPANY <text>] [DESCRIPTION <text>] [COPYRIGHT <text>]
#     [VERSION <a.b.c.d>] [ICON <file.ico>]
#     [SIGN_PFX <file.p12> [SIGN_PASSWORD_FILE <file>] [TIMESTAMP_URL <url>]] [UNCHECKED_PACKAGE])
# Builds a bootstrapper that carries the installer as its package resource and the two texts
# as string-table entries 1 and 2, with a manifest and a version resource; without PACKAGE
# the stub carries no package. The keywords are those of `carrier wrap`, and
# tools/carrier-wrap does the work for both: it checks the texts and options here, checks
# the package and writes the resource script at build time, and finishes the linked image
# (layout, time stamp, signature). Without SIGN_PASSWORD_FILE the signing password comes from
# the environment variable CARRIER_SIGN_PASSWORD at build time. UNCHECKED_PACKAGE (for tests)
# carries a package that the checks would refuse, such as an empty one.

find_program(CARRIER_WRAP_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(CARRIER_WRAP_TOOL "${CMAKE_CURRENT_LIST_DIR}/../tools/carrier-wrap")
get_filename_component(CARRIER_WRAP_TOOL "${CARRIER_WRAP_TOOL}" ABSOLUTE)
file(GLOB CARRIER_WRAP_TOOL_FILES "${CMAKE_CURRENT_LIST_DIR}/../tools/wrapkit/*.py")
set(CARRIER_WRAP_FIELDS PRODUCT_TEXT VALUE_NAME PRODUCT_NAME COMPANY DESCRIPTION COPYRIGHT VERSION
    EXECUTION_LEVEL ICON SIGN_PFX SIGN_PASSWORD_FILE TIMESTAMP_URL OUTPUT_NAME)
set(CARRIER_WRAP_PATH_FIELDS ICON SIGN_PFX SIGN_PASSWORD_FILE)

function(carrier_add_bootstrapper target)
    # PARSE_ARGV keeps a semicolon inside a text.
    cmake_parse_arguments(PARSE_ARGV 1 ARG "UNCHECKED_PACKAGE" "PACKAGE;${CARRIER_WRAP_FIELDS}" "")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "carrier_add_bootstrapper(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT ARG_OUTPUT_NAME)
        set(ARG_OUTPUT_NAME "${target}.exe")
    elseif(NOT ARG_OUTPUT_NAME MATCHES "\\.[eE][xX][eE]$")
        set(ARG_OUTPUT_NAME "${ARG_OUTPUT_NAME}.exe")
    endif()
    foreach(field IN LISTS CARRIER_WRAP_PATH_FIELDS)
        if(ARG_${field})
            get_filename_component(ARG_${field} "${ARG_${field}}" ABSOLUTE)
        endif()
    endforeach()

    # Every text goes to the tool as the hex of its bytes: nothing between here and the
    # resource script depends on a locale or on quoting.
    set(recipe "")
    foreach(field IN LISTS CARRIER_WRAP_FIELDS)
        string(TOLOWER "${field}" key)
        string(HEX "${ARG_${field}}" hex)
        string(APPEND recipe "${key}=${hex}\n")
    endforeach()
    if(ARG_UNCHECKED_PACKAGE)
        string(APPEND recipe "unchecked_package=31\n")
    endif()
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}.wrap")
    set(recipe_file "${folder}/recipe")
    file(CONFIGURE OUTPUT "${recipe_file}" CONTENT "${recipe}" @ONLY)
    execute_process(COMMAND "${CARRIER_WRAP_PYTHON3}" "${CARRIER_WRAP_TOOL}" check "${recipe_file}"
        RESULT_VARIABLE refused ERROR_VARIABLE message)
    if(refused)
        string(STRIP "${message}" message)
        message(FATAL_ERROR "carrier_add_bootstrapper(${target}): ${message}")
    endif()

    set(package "")
    set(depends "")
    set(carries_package 0)
    if(ARG_PACKAGE)
        set(carries_package 1)
        if(TARGET ${ARG_PACKAGE})
            set(package "$<TARGET_FILE:${ARG_PACKAGE}>")
        else()
            get_filename_component(package "${ARG_PACKAGE}" ABSOLUTE)
            if(NOT EXISTS "${package}")
                message(FATAL_ERROR "carrier_add_bootstrapper(${target}): no package file ${package}")
            endif()
        endif()
        set(depends ${ARG_PACKAGE})
    endif()
    foreach(field ICON)
        if(ARG_${field})
            list(APPEND depends "${ARG_${field}}")
        endif()
    endforeach()
    set(rc_file "${folder}/${target}.rc")
    set(written "${rc_file}" "${folder}/${target}.manifest")
    if(ARG_PACKAGE)
        list(APPEND written "${folder}/${target}.package" "${folder}/${target}.digest")
    endif()
    add_custom_command(OUTPUT ${written}
        COMMAND "${CARRIER_WRAP_PYTHON3}" "${CARRIER_WRAP_TOOL}" resources "${recipe_file}" "${package}" "${folder}" "${target}"
        DEPENDS ${depends} "${recipe_file}" "${CARRIER_WRAP_TOOL}" ${CARRIER_WRAP_TOOL_FILES}
        COMMENT "Checking the package and writing the resources of ${target}" VERBATIM)

    add_executable(${target} WIN32 "${rc_file}" $<TARGET_OBJECTS:carrier_whole>)
    target_link_options(${target} PRIVATE ${CARRIER_STUB_LINK_OPTIONS} -Wl,--no-insert-timestamp)
    # The script names the files beside it, which every run of the step writes anew.
    set_source_files_properties("${rc_file}" PROPERTIES OBJECT_DEPENDS "${written}")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CARRIER_WRAP_PYTHON3}" "${CARRIER_WRAP_TOOL}" finish "${recipe_file}" "$<TARGET_FILE:${target}>" ${carries_package}
        VERBATIM)
    string(REGEX REPLACE "\\.[eE][xX][eE]$" "" output_name "${ARG_OUTPUT_NAME}")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${output_name}")
endfunction()
