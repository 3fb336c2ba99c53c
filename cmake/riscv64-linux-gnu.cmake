# 64-bit RISC-V, with Debian's cross compiler and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# Debian's C library for riscv64 has no static-PIE start files (rcrt1.o): the
# program must be linked dynamically (the test hardening checks it, and CI
# reads it from here).
set(FACTORIAL_EXPECTED_LINK dynamic)
