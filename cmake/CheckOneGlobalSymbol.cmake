# cmake -DNM=<nm> -DREADELF=<readelf> -DOBJECT=<file.o> -DKEEP=<symbol> -P CheckOneGlobalSymbol.cmake
#
# Fails unless <symbol> is the only global or weak symbol that <file.o>
# defines, and the object holds no section group (COMDAT) that the linker
# could merge with a group of the same name elsewhere.

execute_process(COMMAND ${NM} --defined-only --extern-only ${OBJECT}
    OUTPUT_VARIABLE defined RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${OBJECT}")
endif()
string(REGEX REPLACE "\n$" "" defined "${defined}")
string(REPLACE "\n" ";" defined "${defined}")
foreach(line ${defined})
    if(NOT line MATCHES " ${KEEP}$")
        message(FATAL_ERROR "${OBJECT} still defines a global symbol: ${line}")
    endif()
endforeach()
list(LENGTH defined count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "${OBJECT} does not define ${KEEP}")
endif()

execute_process(COMMAND ${READELF} --section-groups ${OBJECT} OUTPUT_VARIABLE groups)
if(groups MATCHES "COMDAT")
    message(FATAL_ERROR "${OBJECT} still holds section groups")
endif()
