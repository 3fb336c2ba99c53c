# factorial_static_pie(TARGET [LINK-OPTION]...)
#   Links TARGET as a static position-independent executable in each build
#   configuration where a probe program, built with that configuration's
#   flags and the given link options, links and runs; elsewhere TARGET is a
#   dynamic PIE, and configure says why.  The probe runs under the
#   emulator when one is set, and is only linked when cross-compiling
#   without one.  A user's own -static overrides the choice, and configure
#   says what the program then is.  Where FACTORIAL_RELR is on and the
#   linker can (GNU ld from 2.38 on x86, lld), the static PIE packs its
#   relative relocations (DT_RELR): the table that the program applies to
#   itself at start-up shrinks to a bitmap.  Where a second probe finds that
#   the linker cannot, the program goes without, silently.
# factorial_dynamic_pie(TARGET)
#   Links TARGET dynamically, as a position-independent executable.

function(factorial_dynamic_pie target)
  include(CheckPIESupported)
  check_pie_supported()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

function(factorial_static_pie target)
  # Position-independent code in every configuration: a static PIE needs it
  # as much as a dynamic one.  The link decides which it is, per configuration.
  target_compile_options(${target} PRIVATE -fPIE)
  set(static_link_options -static-pie "LINKER:--gc-sections")
  # factorial_configs: the configurations of this build folder (CMakeLists.txt).
  foreach(config IN LISTS factorial_configs)
    string(TOUPPER "${config}" config_upper)
    separate_arguments(user_link_flags UNIX_COMMAND
      "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config_upper}}")
    # The probes link with CMAKE_EXE_LINKER_FLAGS already, as every
    # try_compile does; only the configuration's own flags are added.
    separate_arguments(config_link_flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS_${config_upper}}")
    if("-static" IN_LIST user_link_flags)
      message(STATUS "factorial (${config}): the linker flags ask for -static, which "
                     "overrides the static-PIE link: factorial is a static program at a "
                     "fixed address, without address-space randomisation, and -z now "
                     "has no dynamic symbols to bind, so the test hardening fails")
      continue()
    endif()
    _factorial_probe(STATIC_PIE "${config}" works reason
      ${static_link_options} ${ARGN} ${config_link_flags})
    if(works)
      set(options ${static_link_options})
      if(FACTORIAL_RELR)
        set(relr_option "LINKER:-z,pack-relative-relocs")
        _factorial_probe(RELR "${config}" relr_works relr_reason
          ${static_link_options} ${relr_option} ${ARGN} ${config_link_flags})
        if(relr_works)
          list(APPEND options ${relr_option})
        endif()
      endif()
      target_link_options(${target} PRIVATE "$<$<CONFIG:${config}>:${options}>")
    else()
      message(STATUS "factorial (${config}): linked dynamically, because a static PIE "
                     "does not work with this toolchain and these flags: ${reason}")
      target_link_options(${target} PRIVATE "$<$<CONFIG:${config}>:-pie>")
    endif()
  endforeach()
endfunction()

# Sets WORKS and REASON for CONFIG: whether a probe program linked with the
# given options links, with none of them ignored (GNU ld only warns of a -z
# option that it does not know), and runs.  The answer, cached as
# FACTORIAL_<NAME>_<CONFIG>, holds only for the inputs it was found with, so
# it is found again whenever any of them changes: a reconfigured build never
# keeps a static link that new flags break.
function(_factorial_probe name config works_var reason_var)
  string(TOUPPER "${config}" config_upper)
  set(link_options ${ARGN})
  set(inputs
      "${CMAKE_CXX_COMPILER}" "${CMAKE_CXX_COMPILER_VERSION}"
      "${CMAKE_CXX_FLAGS}" "${CMAKE_CXX_FLAGS_${config_upper}}"
      "${CMAKE_EXE_LINKER_FLAGS}" "${link_options}" "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(cached FACTORIAL_${name}_${config_upper})
  if("${inputs}" STREQUAL "${${cached}_INPUTS}")
    set(${works_var} "${${cached}}" PARENT_SCOPE)
    set(${reason_var} "${${cached}_REASON}" PARENT_SCOPE)
    return()
  endif()

  string(TOLOWER "${name}" dir)
  set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/${dir}-probe)
  file(WRITE ${dir}/probe.cpp [[
#include <iostream>
int main() { std::cout << 6 << std::endl; }
]])
  set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
  set(reason "")
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    try_compile(built ${dir}/${config} ${dir}/probe.cpp
                COMPILE_DEFINITIONS -fPIE
                LINK_OPTIONS ${link_options}
                OUTPUT_VARIABLE output)
    set(ran 0)
  else()
    try_run(ran built ${dir}/${config} ${dir}/probe.cpp
            COMPILE_DEFINITIONS -fPIE
            LINK_OPTIONS ${link_options}
            COMPILE_OUTPUT_VARIABLE output
            RUN_OUTPUT_VARIABLE run_output)
  endif()

  if(NOT built)
    string(REGEX MATCH "[^\n]*(: error:|cannot find|unknown option|unrecognized option|undefined reference)[^\n]*"
           first_error "${output}")
    string(STRIP "${first_error}" first_error)
    if(first_error MATCHES "rcrt1\\.o")
      string(CONCAT advice "this C library has no static-PIE start files (rcrt1.o); "
                 "the dynamic link is the one to use here")
    elseif(first_error MATCHES "unknown option|unrecognized option")
      string(CONCAT advice "the linker does not know the options of -static-pie (gold does not): "
                 "use the default linker or lld, or -DFACTORIAL_STATIC=OFF")
    elseif(first_error MATCHES "cannot find -l")
      string(CONCAT advice "install the static C and C++ libraries (Debian: libc6-dev and the "
                 "libstdc++ development package that comes with g++; Fedora: "
                 "glibc-static, libstdc++-static), or -DFACTORIAL_STATIC=OFF")
    else()
      string(CONCAT advice "the probe's output is in CMakeFiles/CMakeError.log "
                           "(CMakeConfigureLog.yaml from CMake 3.26), "
                 "or -DFACTORIAL_STATIC=OFF")
    endif()
    if(NOT first_error)
      set(first_error "the probe program did not link")
    endif()
    set(reason "\"${first_error}\"; ${advice}")
  elseif(output MATCHES "warning: (-z [^\n]*) ignored")
    set(reason "the linker ignores ${CMAKE_MATCH_1}")
  elseif(NOT ran STREQUAL "0")
    _factorial_how_it_ended("${ran}" "${run_output}" ended)
    string(CONCAT reason "the probe program linked, but ${ended}; "
                         "flags such as sanitizers need the dynamic link")
  endif()

  if(reason)
    set(works FALSE)
  else()
    set(works TRUE)
  endif()
  set(${cached} ${works} CACHE INTERNAL "Whether the ${name} probe works for ${config}")
  set(${cached}_REASON "${reason}" CACHE INTERNAL "Why the ${name} probe does not work")
  set(${cached}_INPUTS "${inputs}" CACHE INTERNAL "What the probe was run with")
  set(${works_var} ${works} PARENT_SCOPE)
  set(${reason_var} "${reason}" PARENT_SCOPE)
endfunction()

# Sets ENDED to how a probe that failed ended, in words: "crashed (signal
# 11, SIGSEGV)", "exited with status 1".  try_run gives FAILED_TO_RUN for a
# program that a signal ended, and names the signal on the last line of its
# output, in the words of CMake's process library or as SIGNAME; an
# emulator run through a shell gives the shell's status, 128 and the
# signal's number.  The numbers are Linux's on x86, ARM and RISC-V.
function(_factorial_how_it_ended status output ended_var)
  set(names HUP INT QUIT ILL TRAP ABRT BUS FPE KILL USR1 SEGV USR2 PIPE ALRM TERM STKFLT
            CHLD CONT STOP TSTP TTIN TTOU URG XCPU XFSZ VTALRM PROF WINCH IO PWR SYS)
  set(words "User interrupt=INT" "Illegal instruction=ILL" "Subprocess aborted=ABRT"
            "Bus error=BUS" "Floating-point exception=FPE" "Subprocess killed=KILL"
            "Segmentation fault=SEGV" "Subprocess terminated=TERM")
  string(STRIP "${output}" output)
  string(REGEX REPLACE ".*\n" "" last_line "${output}")
  set(name "")
  if(status MATCHES "^[0-9]+$")
    if(status GREATER 128 AND status LESS_EQUAL 159)
      math(EXPR index "${status} - 129")
      list(GET names ${index} name)
    else()
      set(${ended_var} "exited with status ${status}" PARENT_SCOPE)
      return()
    endif()
  elseif(last_line MATCHES "^SIG([A-Z0-9]+)$")
    set(name ${CMAKE_MATCH_1})
  else()
    foreach(word IN LISTS words)
      string(FIND "${word}" "=" at)
      string(SUBSTRING "${word}" 0 ${at} text)
      if(text STREQUAL last_line)
        math(EXPR at "${at} + 1")
        string(SUBSTRING "${word}" ${at} -1 name)
      endif()
    endforeach()
  endif()
  list(FIND names "${name}" index)
  if(index GREATER_EQUAL 0)
    math(EXPR number "${index} + 1")
    set(${ended_var} "crashed (signal ${number}, SIG${name})" PARENT_SCOPE)
  elseif(name)
    set(${ended_var} "crashed (SIG${name})" PARENT_SCOPE)
  elseif(last_line)
    set(${ended_var} "did not run (${status}: ${last_line})" PARENT_SCOPE)
  else()
    set(${ended_var} "did not run (${status})" PARENT_SCOPE)
  endif()
endfunction()
