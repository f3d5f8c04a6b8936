# Cross-builds 32-bit Windows console programs with Debian's mingw-w64.
# VESSUN_WIN32_DEPS lists the install folders of the libraries built for this
# target (scripts/test-windows builds them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(host i686-w64-mingw32)
# The -posix compilers: std::thread needs the posix thread model.
set(CMAKE_C_COMPILER ${host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${host}-g++-posix)
set(CMAKE_RC_COMPILER ${host}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESSUN_WIN32_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${host} ${VESSUN_WIN32_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything links statically: a program is a single executable, and an import
# library found for zlib or OpenMP would make it depend on a DLL that is not
# beside it. The libraries' headers must then not declare their functions as
# DLL imports.
set(ZLIB_USE_STATIC_LIBS ON)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.a
                OUTPUT_VARIABLE gomp OUTPUT_STRIP_TRAILING_WHITESPACE)
set(OpenMP_gomp_LIBRARY ${gomp} CACHE FILEPATH "The static OpenMP runtime")
set(CMAKE_C_FLAGS_INIT "-DU_STATIC_IMPLEMENTATION -DSODIUM_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DU_STATIC_IMPLEMENTATION -DSODIUM_STATIC")
# Large inputs need more than 2 GB of address space.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--large-address-aware")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
