# The release target.  The tarball is named for the processor the program
# is built for: CMAKE_SYSTEM_PROCESSOR, or, where a toolchain file leaves
# that out, the first field of the compiler's target triplet.
set(release_processor "${CMAKE_SYSTEM_PROCESSOR}")
if(NOT release_processor)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE release_triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "-.*" "" release_processor "${release_triplet}")
endif()
set(FACTORIAL_RELEASE_NAME
    "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${release_processor}")

add_custom_target(release
  COMMAND ${CMAKE_COMMAND} -E rm -rf release-stage
  COMMAND ${CMAKE_COMMAND} --install . --config $<CONFIG> --component factorial --strip
          --prefix release-stage/${FACTORIAL_RELEASE_NAME}
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/pack-release.sh release-stage
          ${FACTORIAL_RELEASE_NAME} ${FACTORIAL_RELEASE_TIME}
          ${CMAKE_BINARY_DIR}/${FACTORIAL_RELEASE_NAME}.tar.gz
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing ${FACTORIAL_RELEASE_NAME}.tar.gz"
  VERBATIM)
add_dependencies(release factorial)
