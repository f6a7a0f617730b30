# Project-wide compiler flags: warnings as errors, and the sanitizer configuration.
add_compile_options(-Wall -Wextra)
if(ZR24_WERROR)
  add_compile_options(-Werror)
endif()

if(ZR24_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
