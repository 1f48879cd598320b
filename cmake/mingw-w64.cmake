# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads flavour, which
# std::thread needs). The third-party libraries for Windows live under DAILYFILL_WINDOWS_DEPS,
# which scripts/lib/windows.sh fills; nothing is taken from the build machine's own libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT DEFINED DAILYFILL_WINDOWS_DEPS)
  set(DAILYFILL_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows-deps/prefix")
endif()
get_filename_component(DAILYFILL_WINDOWS_DEPS "${DAILYFILL_WINDOWS_DEPS}" ABSOLUTE)
# Passed on to try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DAILYFILL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${DAILYFILL_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs need only system DLLs: the compiler's C++ and thread runtimes are linked in. CMake
# links some libraries (FindODBC's odbc32) between -Bstatic and -Bdynamic; ending the line static
# keeps the runtimes, which the compiler adds after it, static too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_LINK_SEARCH_END_STATIC ON)

# ctest runs the test programs under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
