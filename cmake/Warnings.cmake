# analysis_warnings(target): the project's warning set on one target.
#
# g++ 12 reports -Wrestrict falsely once it inlines std::basic_string's insert and
# replace into their callers, as it does at -O2 and above (Release, RelWithDebInfo,
# MinSizeRel): prepending to a string (u"text" + std::move(s), s.insert(0, ...))
# is said to memcpy between overlapping ranges of absurd sizes, inside libstdc++'s
# own _M_replace (GCC bug 105651, mended in g++ 13). The warning is switched off
# for exactly that compiler and those build types; every other compiler and build
# type keeps it.
#
# ANALYSIS_GCC12_OPTIMIZED is that condition (g++ 12 in those build types), for
# the other false reports of that compiler that a folder switches off.
set(ANALYSIS_GCC12_OPTIMIZED "$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>")
function(analysis_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_options(${target} PRIVATE "$<$<AND:$<COMPILE_LANGUAGE:CXX>,${ANALYSIS_GCC12_OPTIMIZED}>:-Wno-restrict>")
endfunction()
