# The platform switch and the library rule of every layer.
#
# ZR24_PLATFORM picks the operating system the libraries are built for. Portable files are
# listed under SOURCES; each library lists the files that define its per-platform
# declarations under the platform's keyword (LINUX, WINDOWS, ANDROID), and the build
# compiles one list. A port is those lists to fill in. No source file asks which OS it is
# built for.
#
# Naming rule of a per-platform file: <unit>_<what its body is built on>.cpp, where the
# suffix is one of
#   _posix    POSIX calls (Linux; Android may list the same files where it has the calls)
#   _windows  the Win32 API
#   _android  Android classes reached through JNI
#   _curl     libcurl (the HTTP client of the Linux builds)
# A file of another OS lives in platform/<os>/ under the same rule
# (platform/windows/tcp_transport_windows.cpp) and counts as the layer it implements.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(ZR24_DEFAULT_PLATFORM windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Android")
  set(ZR24_DEFAULT_PLATFORM android)
else()
  set(ZR24_DEFAULT_PLATFORM linux)
endif()
set(ZR24_PLATFORM ${ZR24_DEFAULT_PLATFORM} CACHE STRING
    "Operating system the libraries are built for: linux, windows or android")
set_property(CACHE ZR24_PLATFORM PROPERTY STRINGS linux windows android)
if(NOT ZR24_PLATFORM MATCHES "^(linux|windows|android)$")
  message(FATAL_ERROR "ZR24_PLATFORM must be linux, windows or android, not '${ZR24_PLATFORM}'")
endif()
string(TOUPPER "${ZR24_PLATFORM}" ZR24_PLATFORM_KEYWORD)

# zr24_add_library(name SOURCES ... [LINUX ...] [WINDOWS ...] [ANDROID ...]
#                  [LIBS ...] [PRIVATE_LIBS ...])
# One static library per layer. LIBS are the libraries whose headers the library's own
# headers include (linked PUBLIC); PRIVATE_LIBS are used by its sources only. Headers are
# included as "folder/file.h" from the source root. A library that lists per-platform
# files for any platform must list them for the chosen one too.
function(zr24_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINUX;WINDOWS;ANDROID;LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zr24_add_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(platform_sources ${ARG_${ZR24_PLATFORM_KEYWORD}})
  if(NOT platform_sources AND (ARG_LINUX OR ARG_WINDOWS OR ARG_ANDROID))
    message(FATAL_ERROR "zr24_add_library(${name}): no ${ZR24_PLATFORM} files listed under "
                        "${ZR24_PLATFORM_KEYWORD}; each per-platform file of the other "
                        "platforms needs its ${ZR24_PLATFORM} counterpart")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES} ${platform_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  if(ARG_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LIBS})
  endif()
endfunction()

# The Android build reaches Java through JNI and writes to logcat through the system's log
# library. Built for Android, both come with the NDK. Built for a Linux host (the only
# Android build this machine can make: Debian has no NDK), jni.h comes from the JDK
# (JAVA_HOME, else the one of the javac on the PATH) and android/log.h from Debian's
# android-liblog-dev; the program that links the Android libraries then supplies the log
# functions itself (the tests link a recording stand-in).
if(ZR24_PLATFORM STREQUAL "android")
  add_library(zr24_android_system INTERFACE)
  if(CMAKE_SYSTEM_NAME STREQUAL "Android")
    target_link_libraries(zr24_android_system INTERFACE log)
  else()
    set(zr24_java_home "$ENV{JAVA_HOME}")
    if(NOT zr24_java_home)
      find_program(ZR24_JAVAC javac REQUIRED)
      get_filename_component(zr24_javac_real "${ZR24_JAVAC}" REALPATH)
      get_filename_component(zr24_java_home "${zr24_javac_real}/../.." ABSOLUTE)
    endif()
    set(ZR24_JAVA_HOME "${zr24_java_home}" CACHE INTERNAL "JDK of the Android host build")
    find_path(ZR24_JNI_INCLUDE_DIR jni.h HINTS "${zr24_java_home}/include" REQUIRED
              NO_DEFAULT_PATH)
    find_path(ZR24_JNI_MD_INCLUDE_DIR jni_md.h HINTS "${ZR24_JNI_INCLUDE_DIR}/linux" REQUIRED
              NO_DEFAULT_PATH)
    find_path(ZR24_ANDROID_LOG_INCLUDE_DIR android/log.h PATHS /usr/include/android REQUIRED
              NO_DEFAULT_PATH)
    target_include_directories(zr24_android_system SYSTEM INTERFACE
      ${ZR24_JNI_INCLUDE_DIR} ${ZR24_JNI_MD_INCLUDE_DIR} ${ZR24_ANDROID_LOG_INCLUDE_DIR})
  endif()
endif()
