# analysis_embed_resources(<target> <listing>)
#
# Embeds a library's resources into it. The listing names one resource a line:
#
#     <id> <TYPE> <file>        # comments and blank lines are skipped
#
# <id> is a number or a name; <TYPE> is a name (REGISTRY, TYPELIB, GIF, ...), a
# number, or one of the standard types BITMAP, ICON, STRING, RCDATA, GROUP_ICON,
# HTML. <file> is relative to the listing. A STRING resource is the UTF-8 text
# of one string-table entry and is embedded as UTF-16; every other resource is
# embedded byte for byte.
#
# A whole string table is listed as `- STRINGTABLE <file>`: each line of the
# file is `<id> <text>` (the text runs to the end of the line; \n, \r, \t and \\
# stand for newline, carriage return, tab and backslash; blank lines and lines
# starting with # are skipped), and each line becomes one STRING resource.
#
# The library then exports "ResourceTable" (see win/resource.h), through which
# the loader finds its resources by module handle.
include_guard(GLOBAL)

set(_analysis_embed_tool_source ${CMAKE_CURRENT_LIST_DIR}/embed/embed_resources.cpp)

function(analysis_embed_resources target listing)
  if(NOT TARGET embed_resources)
    add_executable(embed_resources ${_analysis_embed_tool_source})
    # A build tool: no sanitizers, so that a sanitized build does not slow it down.
    target_compile_options(embed_resources PRIVATE -fno-sanitize=all)
    target_link_options(embed_resources PRIVATE -fno-sanitize=all)
  endif()
  get_filename_component(listing "${listing}" ABSOLUTE)
  get_filename_component(base "${listing}" DIRECTORY)
  # The files the listing names, so that a changed resource is embedded again.
  set(depends "${listing}")
  file(STRINGS "${listing}" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    if(line MATCHES "^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+(.+[^ \t])[ \t]*$")
      list(APPEND depends "${base}/${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND embed_resources "${listing}" "${out}"
    DEPENDS embed_resources ${depends}
    COMMENT "Embedding the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE platform_windows_headers)
endfunction()
