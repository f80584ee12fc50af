# Fails unless EXE is a PE32 GUI program (with -DCONSOLE=1 a console one) whose import table names
# KERNEL32.dll and msvcrt.dll only (with -DXP=1, only routines that XP has), and, with -DSTUB=1,
# with the hardening flags and read-only constants that the stub is linked with.
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
if(NOT dump MATCHES "Magic[\t ]+010b")
    message(FATAL_ERROR "${EXE} is not PE32")
endif()
if(CONSOLE)
    if(NOT dump MATCHES "Subsystem[\t ]+00000003")
        message(FATAL_ERROR "${EXE} is not a console program")
    endif()
elseif(NOT dump MATCHES "Subsystem[\t ]+00000002")
    message(FATAL_ERROR "${EXE} is not a GUI-subsystem program")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
list(SORT names)
if(NOT names STREQUAL "DLL Name: KERNEL32.dll;DLL Name: msvcrt.dll")
    message(FATAL_ERROR "${EXE} imports ${names}")
endif()
# With -DXP=1: none of the routines that KERNEL32 has only from Vista on, which XP's loader
# would refuse the program for.
if(XP)
    foreach(routine GetTickCount64 InitializeSRWLock AcquireSRWLockExclusive InitializeConditionVariable
                    SleepConditionVariableCS InitOnceExecuteOnce GetFinalPathNameByHandleW CreateSymbolicLinkW
                    GetFileInformationByHandleEx SetFileInformationByHandle CancelIoEx)
        if(dump MATCHES "[\t ]${routine}\n")
            message(FATAL_ERROR "${EXE} imports ${routine}, which XP does not have")
        endif()
    endforeach()
endif()
message(STATUS "${EXE}: PE32 GUI, imports ${names}")

# With STUB: address-space randomisation and no-execute data, with the relocations that the
# first needs; and the constants' section read-only.
if(NOT STUB)
    return()
endif()
if(NOT dump MATCHES "DYNAMIC_BASE" OR NOT dump MATCHES "NX_COMPAT")
    message(FATAL_ERROR "${EXE} lacks DYNAMIC_BASE or NX_COMPAT")
endif()
execute_process(COMMAND "${OBJDUMP}" -h "${EXE}" OUTPUT_VARIABLE sections RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT sections MATCHES "\\.reloc")
    message(FATAL_ERROR "${EXE} has no relocations")
endif()
string(REGEX MATCH "\\.rdata[^\n]*\n[^\n]*" constants "${sections}")
if(NOT constants MATCHES "READONLY")
    message(FATAL_ERROR "${EXE}: the section of the constants is writable")
endif()
