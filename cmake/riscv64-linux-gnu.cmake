# 64-bit RISC-V, with Debian's cross compiler and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
