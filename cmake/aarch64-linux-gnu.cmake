# 64-bit ARM, with Debian's cross compiler and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# Debian's C library for arm64 has the static-PIE start files (rcrt1.o): the
# program must be a static PIE (the test hardening checks it, and CI reads it
# from here).
set(FACTORIAL_EXPECTED_LINK static)
