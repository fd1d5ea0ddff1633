# analysis_unity_build(<variable> <batch> <what>): the targets made after it in
# this folder and the ones below are unity builds, <variable> (a cache setting,
# <batch> by default) of a target's sources compiled together as one unit; 0
# compiles each source alone.
#
# The stand-ins and the test programs are built this way: their sources share
# most of what they include (the platform's headers, GoogleTest, the fixtures),
# and compiling that once for several sources is most of what it saves. A source
# of such a target therefore keeps its file-local names apart from those of the
# others: what two sources share goes into a header, and a name that two sources
# mean differently gets a name of its own. g++ warns of a type of an anonymous
# namespace used in a class once its source is an included file
# (-Wsubobject-linkage); within one target that is what is meant.
macro(analysis_unity_build variable batch what)
  set(${variable} ${batch} CACHE STRING "${what} compiled together in one unit (0: each alone)")
  if(${variable})
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${${variable}})
    add_compile_options("$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
  endif()
endmacro()
