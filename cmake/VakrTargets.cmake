# The folder of system-specific sources beside the portable ones: posix/ or win32/.
if(WIN32)
  set(VAKR_OS_DIR win32)
else()
  set(VAKR_OS_DIR posix)
endif()

# vakr_runtime_path(<out> <path>)
#   The path by which a program of this build reaches a file of the build machine when it runs:
#   the path itself, or under Wine (a cross build for Windows) the same path on drive Z:, which
#   Wine maps to the build machine's root.
function(vakr_runtime_path out path)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# Test code is compiled to build quickly, not to run fast: what it tests, the libraries of src/,
# is compiled as the product is. A Debug build keeps its own level.
set(VAKR_TEST_CODE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-Og>)

# vakr_windows_resources(<target>)
#   Links the program's Windows resources (icon, version block, manifest) into an executable of
#   a Windows build; does nothing elsewhere.
function(vakr_windows_resources target)
  if(WIN32)
    target_link_libraries(${target} PRIVATE vakr_windows_resources)
  endif()
endfunction()

# vakr_library(<name> [SOURCES ...] [DEPS ...] [EXTRA_DIRS ...])
#   A static library vakr_<name> from the .cpp files of the calling folder (and of EXTRA_DIRS,
#   relative to it), linked publicly to DEPS. Headers are included as "<folder>/<file>.h".
function(vakr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;EXTRA_DIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_EXTRA_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    # Headers only (so far): still a target that others can link to.
    add_library(vakr_${name} INTERFACE)
    target_include_directories(vakr_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vakr_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(vakr_${name} STATIC ${sources})
  target_include_directories(vakr_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vakr_${name} PUBLIC ${ARG_DEPS})
endfunction()

# vakr_test(<name> SOURCES ... LIBS ... [LABELS ...] [PROPERTIES <property> <value> ...]
#           [DEV_SERVICE])
#   A GoogleTest binary whose cases CTest discovers one by one; PROPERTIES are set on each case
#   beside the labels. DEV_SERVICE: its cases run the dev service, which under Wine needs the
#   build machine's control process (the CTest fixture of tools/dev-service/CMakeLists.txt).
function(vakr_test name)
  cmake_parse_arguments(ARG "DEV_SERVICE" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${VAKR_TEST_CODE_OPTIONS})
  vakr_windows_resources(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  vakr_runtime_path(source_dir ${PROJECT_SOURCE_DIR})
  vakr_runtime_path(binary_dir ${PROJECT_BINARY_DIR})
  target_compile_definitions(${name} PRIVATE
    VAKR_SOURCE_DIR="${source_dir}" VAKR_BINARY_DIR="${binary_dir}")
  get_directory_property(programs VAKR_TEST_PROGRAMS)
  if(programs)
    add_dependencies(${name} ${programs})
  endif()
  set(properties LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
  if(ARG_DEV_SERVICE AND CMAKE_CROSSCOMPILING)
    list(APPEND properties FIXTURES_REQUIRED vakr_dev_service)
  endif()
  # Each case under GoogleTest's own name (a parameterised case's is its case's name,
  # tests/support/case_names.h), so that a CTest name is also the filter that runs it alone.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ${properties})
endfunction()

# vakr_test_program(<name> MACRO <macro> SOURCES ... LIBS ...)
#   A program that the tests of the calling folder start as a child process (another process
#   holding a lock, a program planted under a name that must not be found, ...). The folder's
#   targets get <macro> defined as the program's path as it runs (on drive Z: under Wine), and
#   the test binaries made after this call depend on it.
function(vakr_test_program name)
  cmake_parse_arguments(ARG "" "MACRO" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vakr_test_support)
  target_compile_options(${name} PRIVATE ${VAKR_TEST_CODE_OPTIONS})
  if(WIN32)
    target_link_libraries(${name} PRIVATE shell32)  # support/arguments.h
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  vakr_runtime_path(path "$<TARGET_FILE:${name}>")
  add_compile_definitions(${ARG_MACRO}="${path}")
  set_property(DIRECTORY APPEND PROPERTY VAKR_TEST_PROGRAMS ${name})
endfunction()

# vakr_fuzzer(<name> SOURCES ... LIBS ...)
#   A libFuzzer target (clang, with ASan + UBSan); the binary lands in build/fuzz/fuzz/.
function(vakr_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # The fuzz build uses libc++ (for std::expected under clang); libFuzzer's own runtime is built
  # against libstdc++, so that library is linked in beside it.
  find_library(VAKR_LIBSTDCXX NAMES libstdc++.so.6 PATHS /usr/lib/x86_64-linux-gnu REQUIRED)
  target_link_libraries(${name} PRIVATE ${VAKR_LIBSTDCXX})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  # `cmake --build --preset fuzz --target vakr_fuzzers` builds the targets and what they link,
  # nothing else of the fuzz build.
  if(NOT TARGET vakr_fuzzers)
    add_custom_target(vakr_fuzzers)
  endif()
  add_dependencies(vakr_fuzzers ${name})
endfunction()

# vakr_bench(<name> SOURCES ... LIBS ...)
#   A Google Benchmark binary; scripts/bench runs every one of them.
function(vakr_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VAKR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VAKR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# vakr_test_support_objects(<name> SOURCES ... LIBS ... [DEFINITIONS ...])
#   The support sources of a test folder, compiled once for all of its test binaries (as objects,
#   so that every binary links all of them, static registrations included). A binary takes them
#   by linking <name>. Nothing is made when SOURCES is empty.
function(vakr_test_support_objects name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE ${VAKR_TEST_CODE_OPTIONS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  vakr_runtime_path(source_dir ${PROJECT_SOURCE_DIR})
  vakr_runtime_path(binary_dir ${PROJECT_BINARY_DIR})
  target_compile_definitions(${name} PRIVATE
    VAKR_SOURCE_DIR="${source_dir}" VAKR_BINARY_DIR="${binary_dir}" ${ARG_DEFINITIONS})
endfunction()

# vakr_test_folder(LIBS ... [LABELS ...])
#   One test binary per *_test.cpp file of the calling folder, named <folder>_<file>, so that a
#   broken file breaks only its own binary; the tests of one system only, in its posix/ or win32/
#   subfolder, are named <folder>_<system>_<file>. Files under support/ are compiled once, into
#   the objects <folder>_support that each binary links.
#   A binary's cases get further CTest properties from VAKR_TEST_PROPERTIES_<binary name>, when
#   the calling folder sets it (a list of property names and values).
function(vakr_test_folder)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB os_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${VAKR_OS_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(libs ${ARG_LIBS} vakr_test_support)
  if(support)
    vakr_test_support_objects(${folder}_support SOURCES ${support} LIBS ${libs})
    list(APPEND libs ${folder}_support)
  endif()
  foreach(test IN LISTS tests os_tests)
    get_filename_component(stem ${test} NAME_WE)
    get_filename_component(parent ${test} DIRECTORY)
    if(parent STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      set(name ${folder}_${stem})
    else()
      set(name ${folder}_${VAKR_OS_DIR}_${stem})
    endif()
    vakr_test(${name} SOURCES ${test} LIBS ${libs}
      LABELS ${folder} ${ARG_LABELS} PROPERTIES ${VAKR_TEST_PROPERTIES_${name}})
  endforeach()
endfunction()

# vakr_fuzz_folder(LIBS ...): one libFuzzer target per fuzz_*.cpp file of the calling folder.
function(vakr_fuzz_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
  foreach(target IN LISTS targets)
    get_filename_component(stem ${target} NAME_WE)
    vakr_fuzzer(${stem} SOURCES ${target} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

# vakr_bench_folder(LIBS ...): one benchmark binary per bench_*.cpp file of the calling folder.
function(vakr_bench_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  foreach(bench IN LISTS benches)
    get_filename_component(stem ${bench} NAME_WE)
    vakr_bench(${stem} SOURCES ${bench} LIBS ${ARG_LIBS})
  endforeach()
endfunction()
