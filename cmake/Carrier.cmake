# carrier_add_bootstrapper(<target> [PACKAGE <installer file or target>]
#     PRODUCT_TEXT <text> VALUE_NAME <text> [OUTPUT_NAME <file name>]
#     [EXECUTION_LEVEL asInvoker|highestAvailable|requireAdministrator]
#     [PRODUCT_NAME <text>] [COMPANY <text>] [DESCRIPTION <text>] [COPYRIGHT <text>]
#     [VERSION <a.b.c.d>] [ICON <file.ico>]
#     [SIGN_PFX <file.p12> [SIGN_PASSWORD_FILE <file>] [CA_FILE <file.pem>] [TIMESTAMP_URL <url>]]
#     [UNCHECKED_PACKAGE])
# Adds the target <target>, which wraps the installer into a bootstrapper with carrier-wrap:
# the stub's bytes and the resources (texts 1 and 2, manifest, version, icon, package and its
# digest); without PACKAGE the bootstrapper carries no package. The keywords are the options
# of `carrier-wrap wrap`. The file is written to the runtime output folder (else the current
# binary folder); the target's property CARRIER_OUTPUT holds its path.
#
# The stub: CARRIER_STUB (a prebuilt carrier-stub.exe; the default in the bundle is the one
# beside it), else this project's target carrier_stub. The tool runs with CARRIER_PYTHON
# (default: the Python 3 that CMake finds; it needs pefile). The texts and options are
# checked when the project is configured; every input file, and SOURCE_DATE_EPOCH, is
# checked on every build, so that a file replaced by one with an older time still rewraps.
# Without SIGN_PASSWORD_FILE the signing password comes from CARRIER_SIGN_PASSWORD at build
# time. UNCHECKED_PACKAGE (for tests) carries a package that the checks would refuse.

if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/../carrier-wrap")
    get_filename_component(CARRIER_WRAP_HOME "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
else()
    get_filename_component(CARRIER_WRAP_HOME "${CMAKE_CURRENT_LIST_DIR}/../tools" ABSOLUTE)
endif()
set(CARRIER_WRAP_TOOL "${CARRIER_WRAP_HOME}/carrier-wrap")
file(GLOB CARRIER_WRAP_TOOL_FILES "${CARRIER_WRAP_HOME}/wrapkit/*.py")
if(NOT CARRIER_STUB AND EXISTS "${CARRIER_WRAP_HOME}/carrier-stub.exe")
    set(CARRIER_STUB "${CARRIER_WRAP_HOME}/carrier-stub.exe" CACHE FILEPATH "The prebuilt carrier stub")
endif()
# The first Python 3 that has pefile: CMake's own find, then the system's.
if(NOT CARRIER_PYTHON)
    find_package(Python3 3.8 QUIET COMPONENTS Interpreter)
    find_program(carrier_system_python NAMES python3 python PATHS /usr/bin /usr/local/bin NO_DEFAULT_PATH)
    foreach(candidate IN ITEMS "${Python3_EXECUTABLE}" "${carrier_system_python}")
        if(candidate AND NOT CARRIER_PYTHON)
            execute_process(COMMAND "${candidate}" -c "import pefile" RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
            if(NOT missing)
                set(CARRIER_PYTHON "${candidate}" CACHE FILEPATH "The Python that runs the wrap tool (with pefile)")
            endif()
        endif()
    endforeach()
    if(NOT CARRIER_PYTHON)
        message(FATAL_ERROR "carrier: no Python 3.8 or later with pefile found: install pefile, or set CARRIER_PYTHON")
    endif()
endif()
# The wrap tool's texts and options (wrapkit/recipe.py, FIELDS; a test holds these lists to it):
# each goes into the recipe file under its keyword in lower case.
set(CARRIER_WRAP_FIELDS PRODUCT_TEXT VALUE_NAME PRODUCT_NAME COMPANY DESCRIPTION COPYRIGHT VERSION
    EXECUTION_LEVEL ICON SIGN_PFX SIGN_PASSWORD_FILE CA_FILE TIMESTAMP_URL)
set(CARRIER_WRAP_PATH_FIELDS ICON SIGN_PFX SIGN_PASSWORD_FILE CA_FILE)
set(CARRIER_WRAP_FLAGS UNCHECKED_PACKAGE)

function(carrier_add_bootstrapper target)
    # PARSE_ARGV keeps a semicolon inside a text.
    cmake_parse_arguments(PARSE_ARGV 1 ARG "${CARRIER_WRAP_FLAGS}"
        "PACKAGE;OUTPUT_NAME;SIGN_CA_FILE;${CARRIER_WRAP_FIELDS}" "")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "carrier_add_bootstrapper(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    # CA_FILE's old name.
    if(ARG_SIGN_CA_FILE AND NOT ARG_CA_FILE)
        set(ARG_CA_FILE "${ARG_SIGN_CA_FILE}")
    endif()
    if(NOT ARG_OUTPUT_NAME)
        set(ARG_OUTPUT_NAME "${target}.exe")
    elseif(NOT ARG_OUTPUT_NAME MATCHES "\\.[eE][xX][eE]$")
        set(ARG_OUTPUT_NAME "${ARG_OUTPUT_NAME}.exe")
    endif()
    set(inputs "")
    foreach(field IN LISTS CARRIER_WRAP_PATH_FIELDS)
        if(ARG_${field})
            get_filename_component(ARG_${field} "${ARG_${field}}" ABSOLUTE)
            list(APPEND inputs "${ARG_${field}}")
        endif()
    endforeach()

    # Every text goes to the tool as the hex of its bytes, in a file: nothing between here and
    # the resources depends on a locale, on quoting or on a command line.
    set(recipe "")
    foreach(field IN LISTS CARRIER_WRAP_FIELDS)
        string(TOLOWER "${field}" key)
        string(HEX "${ARG_${field}}" hex)
        string(APPEND recipe "${key}=${hex}\n")
    endforeach()
    foreach(flag IN LISTS CARRIER_WRAP_FLAGS)
        if(ARG_${flag})
            string(TOLOWER "${flag}" key)
            string(APPEND recipe "${key}=31\n")
        endif()
    endforeach()
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}.wrap")
    set(recipe_file "${folder}/recipe")
    file(CONFIGURE OUTPUT "${recipe_file}" CONTENT "${recipe}" @ONLY)
    execute_process(COMMAND "${CARRIER_PYTHON}" "${CARRIER_WRAP_TOOL}" check "${recipe_file}"
        RESULT_VARIABLE refused ERROR_VARIABLE message)
    if(refused)
        string(STRIP "${message}" message)
        message(FATAL_ERROR "carrier_add_bootstrapper(${target}): ${message}")
    endif()

    set(depends "")
    if(CARRIER_STUB)
        get_filename_component(stub "${CARRIER_STUB}" ABSOLUTE)
    elseif(TARGET carrier_stub)
        set(stub "$<TARGET_FILE:carrier_stub>")
        list(APPEND depends carrier_stub)
    else()
        message(FATAL_ERROR "carrier_add_bootstrapper(${target}): no stub: set CARRIER_STUB to carrier-stub.exe")
    endif()
    list(APPEND inputs "${stub}")
    set(package --no-package)
    if(ARG_PACKAGE)
        if(TARGET ${ARG_PACKAGE})
            set(package -- "$<TARGET_FILE:${ARG_PACKAGE}>")
            list(APPEND depends ${ARG_PACKAGE})
        else()
            get_filename_component(file "${ARG_PACKAGE}" ABSOLUTE)
            if(NOT EXISTS "${file}")
                message(FATAL_ERROR "carrier_add_bootstrapper(${target}): no package file ${file}")
            endif()
            set(package -- "${file}")
        endif()
        list(GET package 1 file)
        list(APPEND inputs "${file}")
    endif()

    if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
        set(output "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${ARG_OUTPUT_NAME}")
    else()
        set(output "${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT_NAME}")
    endif()
    # The record of the inputs is made on every build and rewritten only when one of them
    # changed (a build tool compares times, and a replaced file may be older than the output).
    set(record "${folder}/inputs")
    add_custom_target(${target}_inputs
        COMMAND "${CARRIER_PYTHON}" "${CARRIER_WRAP_TOOL}" fingerprint "${record}" ${inputs}
        BYPRODUCTS "${record}" VERBATIM)
    if(depends)
        add_dependencies(${target}_inputs ${depends})
    endif()
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CARRIER_PYTHON}" "${CARRIER_WRAP_TOOL}" wrap --recipe "${recipe_file}" --stub "${stub}"
                -o "${output}" ${package}
        DEPENDS "${record}" ${depends} ${inputs} "${recipe_file}" "${CARRIER_WRAP_TOOL}" ${CARRIER_WRAP_TOOL_FILES}
        COMMENT "Wrapping ${ARG_OUTPUT_NAME}" VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output}")
    add_dependencies(${target} ${target}_inputs)
    set_target_properties(${target} PROPERTIES CARRIER_OUTPUT "${output}")
endfunction()
