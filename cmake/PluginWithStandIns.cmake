# analysis_add_plugin_with_stand_ins(<root>): for a build of its own (the ThreadSanitizer build of the
# thread tests, the fuzz build), the stand-ins the plug-in calls as the main build makes them (unity
# builds, platform/CMakeLists.txt) and the plug-in, from the source tree at <root>.
include_guard(GLOBAL)
include(UnityBuilds)

macro(analysis_add_plugin_with_stand_ins root)
  analysis_unity_build(ANALYSIS_PLATFORM_UNITY_BATCH 16 "Stand-in sources")
  foreach(dir windows com atl inhouse msxml reportserver olapclient)
    add_subdirectory(${root}/platform/${dir} platform/${dir})
  endforeach()
  set(CMAKE_UNITY_BUILD OFF)
  add_subdirectory(${root}/plugin plugin)
endmacro()
