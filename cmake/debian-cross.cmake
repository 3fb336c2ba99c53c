# Cross-compiling with Debian's cross compiler for CMAKE_SYSTEM_PROCESSOR,
# which the toolchain file that includes this sets (package
# g++-PROCESSOR-linux-gnu).  The tests run the program under qemu-user
# (package qemu-user), whose -L points it at the target's C library.
set(CMAKE_SYSTEM_NAME Linux)
set(debian_cross_triplet ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_CXX_COMPILER ${debian_cross_triplet}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${debian_cross_triplet})
set(CMAKE_FIND_ROOT_PATH /usr/${debian_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
