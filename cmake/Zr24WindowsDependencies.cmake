# Third-party libraries of the Windows build: pugixml, jsoncpp and GoogleTest cross-built into
# ZR24_WINDOWS_DEPS_PREFIX by scripts/windows-deps.sh; fmt, spdlog and utf8cpp header-only from
# the links in that prefix. Winsock, WinHTTP and the rest come from the mingw sysroot.
find_package(Threads REQUIRED)
find_package(pugixml REQUIRED)
find_package(jsoncpp REQUIRED)
if(NOT TARGET JsonCpp::JsonCpp)
  add_library(JsonCpp::JsonCpp INTERFACE IMPORTED)
  set_target_properties(JsonCpp::JsonCpp PROPERTIES INTERFACE_LINK_LIBRARIES jsoncpp_static)
endif()

find_path(ZR24_FMT_INCLUDE_DIR fmt/format.h REQUIRED)
find_path(ZR24_SPDLOG_INCLUDE_DIR spdlog/common.h REQUIRED)
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ZR24_FMT_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
add_library(spdlog::spdlog_header_only INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog_header_only PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ZR24_SPDLOG_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS "SPDLOG_HEADER_ONLY;SPDLOG_FMT_EXTERNAL"
  INTERFACE_LINK_LIBRARIES fmt::fmt)

if(ZR24_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # utf8-cpp: the tests' own conversions (the add-in test host), header-only.
  find_path(ZR24_UTF8CPP_INCLUDE_DIR utf8.h REQUIRED)
  add_library(utf8cpp INTERFACE IMPORTED)
  set_target_properties(utf8cpp PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ZR24_UTF8CPP_INCLUDE_DIR}")
endif()
