# The test build runs everything under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report ends the program with a failure.
if(ANALYSIS_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()
