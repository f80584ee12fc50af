# Fails when a C++ file of the tree (src, tests, kit, trace, bench, demo) does not follow the
# tree's .clang-format, and names each place. clang-format -i --style=file <file> mends one.
# The layout is clang-format 14's (Debian 12's); other versions lay some lines out otherwise,
# so with another one the check says so and is skipped.
# cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<tree> -P CheckFormat.cmake
if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "no clang-format (./carrier setup installs it)")
endif()
execute_process(COMMAND "${CLANG_FORMAT}" --version OUTPUT_VARIABLE version)
if(NOT version MATCHES "version 14\\.")
    message(STATUS "skipped: the layout is clang-format 14's, and ${CLANG_FORMAT} is ${version}")
    return()
endif()
set(patterns "")
foreach(folder IN ITEMS src tests kit trace bench demo)
    list(APPEND patterns "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
endforeach()
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" ${patterns})
list(SORT files)
execute_process(COMMAND "${CLANG_FORMAT}" --style=file --dry-run --Werror ${files}
    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "not as .clang-format lays it out:\n${output}")
endif()
list(LENGTH files count)
message(STATUS "${count} files as .clang-format lays them out")
