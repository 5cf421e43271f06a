# The third-party libraries, as one set of targets whatever the system:
#   OpenSSL::SSL, OpenSSL::Crypto, CURL::libcurl, nlohmann_json::nlohmann_json, vakr::asio,
#   vakr::idn2, vakr::brotlidec, vakr::brotlienc, vakr::httplib (tests),
#   GTest::gtest, GTest::gmock, GTest::gtest_main, benchmark::benchmark (build machine only).
# On Linux they are Debian's packages. The Windows build takes the cross-built static libraries
# of `scripts/setup --windows` from VAKR_WINDOWS_SYSROOT (see cmake/toolchains/mingw-w64.cmake),
# and the header-only ones from Debian's packages through folders that hold just those headers:
# putting /usr/include itself on the cross compiler's path would mix Linux headers in.

find_package(Threads REQUIRED)

if(NOT WIN32)
  find_package(OpenSSL REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(PkgConfig REQUIRED)
  find_package(CURL 7.77 REQUIRED)
  pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  add_library(vakr::idn2 ALIAS PkgConfig::IDN2)
  add_library(vakr::brotlidec ALIAS PkgConfig::BROTLIDEC)
  add_library(vakr::brotlienc ALIAS PkgConfig::BROTLIENC)
  add_library(vakr_asio INTERFACE)
  add_library(vakr::asio ALIAS vakr_asio)
  if(NOT VAKR_BUILD_FUZZ)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    add_library(vakr::httplib ALIAS PkgConfig::HTTPLIB)
  endif()
  if(VAKR_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(VAKR_BUILD_BENCH)
    find_package(benchmark REQUIRED)
  endif()
  return()
endif()

if(NOT EXISTS ${VAKR_WINDOWS_SYSROOT}/.complete)
  message(FATAL_ERROR "The Windows libraries are not built at ${VAKR_WINDOWS_SYSROOT}: "
    "run scripts/setup --windows first.")
endif()

set(OPENSSL_ROOT_DIR ${VAKR_WINDOWS_SYSROOT})
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL 3.0 REQUIRED)
# A static OpenSSL needs the sockets and the certificate store library of the system.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
find_package(CURL 7.77 REQUIRED CONFIG PATHS ${VAKR_WINDOWS_SYSROOT}/lib/cmake/CURL)

# Imported static library `vakr::<name>` from the sysroot: headers under include/, the archives
# named in order (a library before the ones it needs).
function(vakr_sysroot_library name header)
  find_path(${name}_INCLUDE_DIR ${header} PATHS ${VAKR_WINDOWS_SYSROOT}/include NO_DEFAULT_PATH
    REQUIRED)
  set(archives)
  foreach(archive IN LISTS ARGN)
    find_library(${name}_${archive}_LIBRARY NAMES ${archive} PATHS ${VAKR_WINDOWS_SYSROOT}/lib
      NO_DEFAULT_PATH REQUIRED)
    list(APPEND archives ${${name}_${archive}_LIBRARY})
  endforeach()
  add_library(vakr_${name} INTERFACE)
  target_include_directories(vakr_${name} SYSTEM INTERFACE ${${name}_INCLUDE_DIR})
  target_link_libraries(vakr_${name} INTERFACE ${archives})
  add_library(vakr::${name} ALIAS vakr_${name})
endfunction()
vakr_sysroot_library(idn2 idn2.h libidn2.a)
target_compile_definitions(vakr_idn2 INTERFACE IDN2_STATIC)
vakr_sysroot_library(brotlidec brotli/decode.h libbrotlidec-static.a libbrotlicommon-static.a)
vakr_sysroot_library(brotlienc brotli/encode.h libbrotlienc-static.a libbrotlicommon-static.a)
# cpp-httplib is header-only here; the tests' scripted services use it with OpenSSL.
vakr_sysroot_library(httplib httplib.h)
target_link_libraries(vakr_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32)

# Header-only libraries: a folder that links to exactly their headers in /usr/include.
set(header_dir ${CMAKE_BINARY_DIR}/third-party-headers)
function(vakr_header_library target)
  file(MAKE_DIRECTORY ${header_dir}/${target})
  foreach(entry IN LISTS ARGN)
    if(NOT EXISTS /usr/include/${entry})
      message(FATAL_ERROR "/usr/include/${entry} is missing (scripts/setup installs it)")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${header_dir}/${target}/${entry} SYMBOLIC)
  endforeach()
  add_library(vakr_${target} INTERFACE)
  target_include_directories(vakr_${target} SYSTEM INTERFACE ${header_dir}/${target})
endfunction()
vakr_header_library(nlohmann_json nlohmann)
add_library(nlohmann_json::nlohmann_json ALIAS vakr_nlohmann_json)
vakr_header_library(asio asio asio.hpp)
target_link_libraries(vakr_asio INTERFACE ws2_32 mswsock)
add_library(vakr::asio ALIAS vakr_asio)

if(VAKR_BUILD_TESTS)
  # GoogleTest from Debian's source, built with the cross compiler.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# GCC bug 110572: in C++23 <typeinfo> makes type_info::operator== inline while the static
# libstdc++.a defines it too, so an unoptimised -static link fails with a multiple definition.
# Link a copy of libstdc++.a in which that one symbol is weak.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13.3)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
    OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(weak_dir ${CMAKE_BINARY_DIR}/mingw-libstdcxx)
  file(MAKE_DIRECTORY ${weak_dir})
  execute_process(COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=_ZNKSt9type_infoeqERKS_
    ${libstdcxx} ${weak_dir}/libstdc++.a COMMAND_ERROR_IS_FATAL ANY)
  link_directories(BEFORE ${weak_dir})
endif()
