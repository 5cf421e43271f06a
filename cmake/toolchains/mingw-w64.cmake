# Cross toolchain for Windows x86-64: mingw-w64 g++ with POSIX threads, one self-contained .exe
# per target, test executables run through Wine (scripts/wine-run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# The Windows libraries come from mingw's own folder and from the sysroot that
# `scripts/setup --windows` cross-builds; nothing of the build machine's /usr is ever searched.
if(NOT VAKR_WINDOWS_SYSROOT)
  if(DEFINED ENV{VAKR_WINDOWS_SYSROOT})
    set(VAKR_WINDOWS_SYSROOT $ENV{VAKR_WINDOWS_SYSROOT})
  else()
    set(VAKR_WINDOWS_SYSROOT $ENV{HOME}/.cache/vakr-font-manager/windows-sysroot/current)
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VAKR_WINDOWS_SYSROOT)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VAKR_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The main thread reserves 1 MiB, as Windows' own tools link it (the GNU linker's default is
# 2 MiB), and threads made with a size of 0 take the same; the configuration thread asks for its
# own (platform/thread.h). A link option rather than a cached flag, so that a build folder made
# before this line gets it too.
add_link_options(-Wl,--stack,1048576)
# Windows 10 headers; every Win32 call takes the wide-string form.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run)
