# Fails when the bootstrapper's own code needs the start-up work of the C runtime, which its
# start-up of its own does not do: static constructors or destructors (.ctors, atexit),
# runtime pseudo-relocations of auto-imported data (_fu<n>_), or thread-local data.
set(found "")
foreach(archive IN LISTS ARCHIVES)
    execute_process(COMMAND "${NM}" -A "${archive}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "nm failed on ${archive}")
    endif()
    string(REGEX MATCHALL "[^\n]*( _GLOBAL__sub_[A-Za-z]|_fu[0-9]+_|__tls_|U _atexit)[^\n]*" hits "${symbols}")
    list(APPEND found ${hits})
endforeach()
if(found)
    string(REPLACE ";" "\n" found "${found}")
    message(FATAL_ERROR "code that needs the C runtime's start-up:\n${found}")
endif()
message(STATUS "no static constructors, pseudo-relocations or thread-local data")
