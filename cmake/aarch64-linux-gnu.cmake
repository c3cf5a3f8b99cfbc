# Cross build for 64-bit Arm with Debian's cross compiler and the arm64 multiarch packages of the
# dependencies; test programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Packages of the arm64 architecture install into /usr/lib/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Host programs (ffprobe, qemu) from the build machine; libraries and headers for the target.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The arm64 C library of the multiarch packages holds the program loader qemu runs. The prefix is
# pinned to the root so that neither QEMU_LD_PREFIX nor qemu's default prefix can hand it the cross
# compiler's own loader: that loader and the multiarch libc.so.6 come from different builds of the
# C library, and the first thread a program starts then never returns from pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
