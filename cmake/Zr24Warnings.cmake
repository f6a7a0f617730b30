# Project-wide compiler flags: warnings as errors, and the sanitizer configuration.
add_compile_options(-Wall -Wextra)
if(ZR24_WERROR)
  add_compile_options(-Werror)
endif()

if(ZR24_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# zr24_add_library(name SOURCES ... [LIBS ...]): one static library per layer; the layer's
# headers are included as "folder/file.h" from the source root.
function(zr24_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()
