# Cross build for the board (AArch64 Linux, Cortex-A72) with Debian's cross compiler and the arm64
# multiarch libraries (/usr/lib/aarch64-linux-gnu), as scripts/setup arm64 installs them.
# Programs the build makes run on this PC through qemu-user: ctest and gtest discovery use it, and
# so do tests that start the unit or a tool as a child process.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The board's core: scheduling and the optional instructions it has.
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-a72")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-a72")

# The libraries are multiarch packages on this machine's own root, so the default search paths
# find them by their architecture directory; pkg-config needs the cross wrapper.
find_program(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config REQUIRED)

# The arm64 C library is installed on this PC (multiarch), so the emulator needs no -L.
find_program(PEDALYARD_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PEDALYARD_QEMU_AARCH64})
