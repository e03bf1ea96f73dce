# Generation of the DSP module classes from the FAUST program.
#
# vantorel_faust_modules(TARGET <name> PROGRAM <file.dsp> ARCH <file>
#                        MODULES <process>:<class>[:scalar|:vs<N>] ...)
# makes an INTERFACE library <name> whose include directory holds one header
# <class>.h per process (and nothing of another such library), regenerated whenever any .dsp or .lib of the program
# changes.
#
# Modules are generated in vector mode (chunks of 32 samples). A module marked
# ":scalar" is generated sample by sample instead. The samples it computes are
# the same; the choice is about speed. Vector mode pays off where separate
# loops can run on whole chunks; a module that is mostly one long recursion
# runs faster in scalar mode, and the tape echo (hysteresis steps inside the
# tape's feedback loop) needs scalar mode to generate at all: in vector mode
# the FAUST compiler had not finished within five minutes, in scalar mode it
# needs about 15 seconds. A module marked ":vs<N>" is generated in vector mode
# with chunks of N samples and the plain loop variant (-lv 0): for a module of
# a few recursions whose outputs feed library calls, longer chunks amortise the
# loop overhead.

find_program(FAUST_EXECUTABLE faust REQUIRED)

function(vantorel_faust_modules)
    cmake_parse_arguments(ARG "" "TARGET;PROGRAM;ARCH" "MODULES" ${ARGN})

    get_filename_component(program_dir ${ARG_PROGRAM} DIRECTORY)
    file(GLOB_RECURSE faust_sources CONFIGURE_DEPENDS ${program_dir}/*.dsp ${program_dir}/*.lib)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${ARG_TARGET})
    file(MAKE_DIRECTORY ${out_dir})

    set(headers "")
    foreach(module ${ARG_MODULES})
        string(REPLACE ":" ";" pair ${module})
        list(GET pair 0 process)
        list(GET pair 1 class)
        set(mode_options -vec -lv 1 -vs 32)
        list(LENGTH pair pair_length)
        if(pair_length GREATER 2)
            list(GET pair 2 mode)
            if(mode STREQUAL "scalar")
                set(mode_options -scal)
            elseif(mode MATCHES "^vs([0-9]+)$")
                set(mode_options -vec -lv 0 -vs ${CMAKE_MATCH_1})
            else()
                message(FATAL_ERROR "FAUST module ${process}: unknown mode '${mode}'")
            endif()
        endif()
        set(header ${out_dir}/${class}.h)
        # -rui clamps every zone to its range at read; -t 0 lifts the
        # compiler's time limit, which the larger modules can reach.
        add_custom_command(
            OUTPUT ${header}
            COMMAND ${FAUST_EXECUTABLE} -lang cpp -a ${ARG_ARCH} -I ${program_dir}
                    -ct 1 -cn ${class} -pn ${process} -es 1 -mcd 16 -single -ftz 0
                    ${mode_options} -rui -t 0
                    ${ARG_PROGRAM} -o ${header}.tmp
            COMMAND ${CMAKE_COMMAND} -E rename ${header}.tmp ${header}
            DEPENDS ${faust_sources} ${ARG_ARCH}
            WORKING_DIRECTORY ${program_dir}
            COMMENT "FAUST: ${process} -> ${class}"
            VERBATIM)
        list(APPEND headers ${header})
    endforeach()

    add_custom_target(${ARG_TARGET}_generate DEPENDS ${headers})
    add_library(${ARG_TARGET} INTERFACE)
    add_dependencies(${ARG_TARGET} ${ARG_TARGET}_generate)
    target_include_directories(${ARG_TARGET} SYSTEM INTERFACE ${out_dir})
endfunction()
