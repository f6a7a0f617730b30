# Every third-party library comes from Debian's packages and is found here once, so that
# the layers only name the imported targets.
find_package(Threads REQUIRED)
find_package(pugixml REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
find_package(jsoncpp REQUIRED)
find_package(Boost REQUIRED)
find_package(utf8cpp QUIET)
if(ZR24_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
