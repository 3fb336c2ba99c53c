# FACTORIAL_RELEASE_TIME: the time that the release tarball's entries and
# the manual page's date carry, in seconds since 1970.  It is the
# SOURCE_DATE_EPOCH of the environment when that is set, or else the time of
# the last commit, or else (a source tree without its history) the time of
# main.cpp.  FACTORIAL_RELEASE_DATE is the same time as a date.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(FACTORIAL_RELEASE_TIME "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE FACTORIAL_RELEASE_TIME
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT FACTORIAL_RELEASE_TIME MATCHES "^[0-9]+$")
    file(TIMESTAMP ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp FACTORIAL_RELEASE_TIME "%s" UTC)
  endif()
  # A new commit is a new release time.
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/.git AND
     EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.git/logs/HEAD)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${CMAKE_CURRENT_SOURCE_DIR}/.git/logs/HEAD)
  endif()
endif()
if(NOT FACTORIAL_RELEASE_TIME MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not '${FACTORIAL_RELEASE_TIME}'")
endif()

# string(TIMESTAMP) gives the time that SOURCE_DATE_EPOCH holds, when set:
# set it for that one call where the environment lacks it.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP FACTORIAL_RELEASE_DATE "%Y-%m-%d" UTC)
else()
  set(ENV{SOURCE_DATE_EPOCH} ${FACTORIAL_RELEASE_TIME})
  string(TIMESTAMP FACTORIAL_RELEASE_DATE "%Y-%m-%d" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
