# The program's one version, read from src/base/version.h: VAKR_VERSION ("0.2.0-beta.5"),
# VAKR_VERSION_NUMBERS ("0.2.0", for project()) and VAKR_DEBIAN_VERSION ("0.2.0~beta.5": a
# pre-release sorts before the release only with the tilde).
get_filename_component(vakr_version_header ${CMAKE_CURRENT_LIST_DIR}/../src/base/version.h
  ABSOLUTE)
file(STRINGS ${vakr_version_header} vakr_version_line
  REGEX "kAppVersion = \"[^\"]+\"")
if(NOT vakr_version_line MATCHES "\"(([0-9]+\\.[0-9]+\\.[0-9]+)(-([0-9A-Za-z.]+))?)\"")
  message(FATAL_ERROR "no version in src/base/version.h")
endif()
set(VAKR_VERSION ${CMAKE_MATCH_1})
set(VAKR_VERSION_NUMBERS ${CMAKE_MATCH_2})
if(CMAKE_MATCH_4)
  set(VAKR_DEBIAN_VERSION "${CMAKE_MATCH_2}~${CMAKE_MATCH_4}")
else()
  set(VAKR_DEBIAN_VERSION "${CMAKE_MATCH_2}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vakr_version_header})
