# The test build runs everything under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report ends the program with a failure.
#
# It is the one build the test command makes, so it must also show what only a
# release build shows:
# - it links as a release build does: the compiler passes --as-needed to the
#   linker unless a -fsanitize flag is given, so it is asked for here (a library
#   whose symbols a program or library does not use is then not loaded with it);
# - the libraries, deliverables and hosts are optimized: a Debug build gets
#   ANALYSIS_SANITIZE_OPTIMIZE (-O1 by default) after the build type's own flags;
#   the other build types keep their own level. Set it to -O0 (or empty) to step
#   through code in a debugger. The test programs stay at -O0 in a Debug build
#   (ANALYSIS_TEST_COMPILE_OPTIONS, which tests/CMakeLists.txt and
#   bench/CMakeLists.txt apply): they are most of what the build compiles, and
#   optimizing them would find nothing more in the code under test. For the same
#   reason their own code is checked by AddressSanitizer alone: the checks of
#   UndefinedBehaviorSanitizer (on in the libraries, deliverables and hosts) take a
#   third of the time a test source takes to compile.
#   The report server's stand-ins (platform/CMakeLists.txt) are not optimized
#   either (ANALYSIS_STAND_IN_COMPILE_OPTIONS): they are not the code under test.
# - its debug information is ANALYSIS_SANITIZE_DEBUG_INFO (-g1 by default, after
#   the build type's -g in a Debug build): line tables and function names, all a
#   sanitizer report needs for the file and line of each frame, at a part of the
#   compile and link time of full debug information. Set it to -g for what a
#   debugger shows of variables.
# g++ flags code as "maybe uninitialized" that AddressSanitizer's instrumentation
# makes it misread once optimized (std::regex, for one); that warning stays on in
# the builds without the sanitizers.
if(ANALYSIS_SANITIZE)
  set(ANALYSIS_SANITIZE_OPTIMIZE "-O1" CACHE STRING
      "Optimization of the sanitizer build, added after the build type's flags")
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(ANALYSIS_SANITIZE_DEBUG_INFO "-g1" CACHE STRING
      "Debug information of the sanitizer build, added after the build type's flags")
  add_compile_options(${_san} "$<$<CONFIG:Debug>:${ANALYSIS_SANITIZE_OPTIMIZE};${ANALYSIS_SANITIZE_DEBUG_INFO}>")
  add_compile_options("$<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>")
  # Thread-local variables are reached without __tls_get_addr (the initial-exec model): for a block of a library
  # opened after start-up (LoadLibraryW), the sanitizer runtime guesses the block's bounds from the 16 bytes before
  # it whenever the block starts 16 bytes into a page, and so reads a heap chunk's header as the bounds; the leak
  # check at the end of the program then fails ("Tracer caught signal 11"), in whichever program the heap's layout
  # puts such a block there. The few bytes the libraries keep per thread fit in the C library's reserve for
  # libraries opened later.
  add_compile_options(-ftls-model=initial-exec)
  add_link_options(${_san} LINKER:--as-needed)
  set(ANALYSIS_TEST_COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O0>" -fno-sanitize=undefined)
  set(ANALYSIS_STAND_IN_COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O0>")
endif()
