# cmake -DSOURCE_DIR=<source> -DSTUB=<carrier-stub.exe> [-DTRACE=<carrier-trace.exe>] -DOUTPUT=<folder>
#     [-DPYTHON=<python3 with build and setuptools>] -P Dist.cmake
# Writes <folder>/carrier-<version>.tar.gz, one folder carrier-<version>/ holding what
# tools/bundle.list names; with PYTHON also the wrap tool as a Python distribution beside it:
# carrier_wrap-<version>-py3-none-any.whl and its sdist (package carrier_wrap: the modules,
# the stub and the trace tool).
cmake_minimum_required(VERSION 3.20)
file(STRINGS "${SOURCE_DIR}/tools/wrapkit/__init__.py" line REGEX "^VERSION = ")
string(REGEX REPLACE "^VERSION = \"([^\"]+)\".*" "\\1" version "${line}")
set(name "carrier-${version}")
set(folder "${OUTPUT}/${name}")
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${folder}")

# The README lists the bundle as this list does.
file(STRINGS "${SOURCE_DIR}/tools/bundle.list" entries REGEX "^[^#]")
set(CONTENTS "")
foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 path)
    list(GET fields 1 source)
    list(GET fields 2 what)
    string(APPEND CONTENTS "- `${path}`: ${what}\n")
endforeach()
set(VERSION "${version}")
foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 path)
    list(GET fields 1 source)
    get_filename_component(parent "${folder}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(source STREQUAL "(the stub, built)")
        configure_file("${STUB}" "${folder}/${path}" COPYONLY)
    elseif(source STREQUAL "(the trace tool, built)")
        if(TRACE)
            configure_file("${TRACE}" "${folder}/${path}" COPYONLY)
        endif()
    elseif(path MATCHES "/$")
        file(MAKE_DIRECTORY "${folder}/${path}")
        file(GLOB files "${SOURCE_DIR}/${source}")
        file(COPY ${files} DESTINATION "${folder}/${path}")
    elseif(path STREQUAL "README.md")
        configure_file("${SOURCE_DIR}/${source}" "${folder}/${path}" @ONLY)
    else()
        file(COPY "${SOURCE_DIR}/${source}" DESTINATION "${parent}")
    endif()
endforeach()
# Fixed times and sorted names: the same tree gives the same archive.
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${name}.tar.gz" --format=gnutar --mtime=2024-01-01 "${name}"
    WORKING_DIRECTORY "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the bundle could not be packed")
endif()

if(PYTHON)
    set(source "${OUTPUT}/python-source")
    file(MAKE_DIRECTORY "${source}/carrier_wrap")
    file(GLOB modules "${SOURCE_DIR}/tools/wrapkit/*.py")
    file(COPY ${modules} DESTINATION "${source}/carrier_wrap")
    file(COPY "${SOURCE_DIR}/tools/pyproject.toml" "${SOURCE_DIR}/LICENSE" "${folder}/README.md" DESTINATION "${source}")
    foreach(program IN ITEMS "${STUB}" "${TRACE}")
        if(program)
            file(COPY "${program}" DESTINATION "${source}/carrier_wrap")
        endif()
    endforeach()
    # The wheel's file times from SOURCE_DATE_EPOCH: the same tree gives the same wheel.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=1704067200
            "${PYTHON}" -m build --no-isolation --sdist --wheel --outdir "${OUTPUT}" "${source}"
        RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(failed)
        message(FATAL_ERROR "the wheel could not be built (python3-build, python3-setuptools):\n${log}")
    endif()
    file(REMOVE_RECURSE "${source}")
endif()
