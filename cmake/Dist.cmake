# cmake -DSOURCE_DIR=<source> -DSTUB=<carrier-stub.exe> [-DTRACE=<carrier-trace.exe>] -DOUTPUT=<folder>
#     -P Dist.cmake
# Writes <folder>/carrier-<version>.tar.gz: one folder carrier-<version>/ with the wrap tool, its
# modules, the prebuilt stub, Carrier.cmake, a short README and the licence.
file(STRINGS "${SOURCE_DIR}/tools/wrapkit/__init__.py" line REGEX "^VERSION = ")
string(REGEX REPLACE "^VERSION = \"([^\"]+)\".*" "\\1" version "${line}")
set(name "carrier-${version}")
set(folder "${OUTPUT}/${name}")
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${folder}/wrapkit" "${folder}/cmake")
file(COPY "${SOURCE_DIR}/tools/carrier-wrap" "${SOURCE_DIR}/LICENSE" DESTINATION "${folder}")
file(GLOB modules "${SOURCE_DIR}/tools/wrapkit/*.py")
file(COPY ${modules} DESTINATION "${folder}/wrapkit")
file(COPY "${SOURCE_DIR}/cmake/Carrier.cmake" DESTINATION "${folder}/cmake")
configure_file("${STUB}" "${folder}/carrier-stub.exe" COPYONLY)
if(TRACE)
    configure_file("${TRACE}" "${folder}/carrier-trace.exe" COPYONLY)
endif()
set(VERSION "${version}")
configure_file("${SOURCE_DIR}/tools/bundle-README.md" "${folder}/README.md" @ONLY)
# Fixed times and sorted names: the same tree gives the same archive.
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${name}.tar.gz" --format=gnutar --mtime=2024-01-01 "${name}"
    WORKING_DIRECTORY "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the bundle could not be packed")
endif()
