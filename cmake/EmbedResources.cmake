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
# embedded byte for byte. The library then exports "ResourceTable" (see
# win/resource.h), through which the loader finds its resources.
include_guard(GLOBAL)

function(_analysis_resource_type type out_name out_id)
  set(standard BITMAP 2 ICON 3 STRING 6 RCDATA 10 GROUP_ICON 14 HTML 23)
  list(FIND standard ${type} idx)
  if(idx GREATER_EQUAL 0)
    math(EXPR next "${idx} + 1")
    list(GET standard ${next} num)
    set(${out_name} "nullptr" PARENT_SCOPE)
    set(${out_id} ${num} PARENT_SCOPE)
  elseif(type MATCHES "^[0-9]+$")
    set(${out_name} "nullptr" PARENT_SCOPE)
    set(${out_id} ${type} PARENT_SCOPE)
  else()
    set(${out_name} "u\"${type}\"" PARENT_SCOPE)
    set(${out_id} 0 PARENT_SCOPE)
  endif()
endfunction()

function(analysis_embed_resources target listing)
  get_filename_component(listing "${listing}" ABSOLUTE)
  get_filename_component(base "${listing}" DIRECTORY)
  file(STRINGS "${listing}" lines)
  set(arrays "")
  set(entries "")
  set(count 0)
  set(depends "${listing}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+(.+)$")
      message(FATAL_ERROR "${listing}: malformed resource line: ${line}")
    endif()
    set(id "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_2}")
    set(file "${base}/${CMAKE_MATCH_3}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${listing}: resource file not found: ${file}")
    endif()
    list(APPEND depends "${file}")
    _analysis_resource_type(${type} type_name type_id)
    if(id MATCHES "^[0-9]+$")
      set(name_text "nullptr")
      set(name_id ${id})
    else()
      set(name_text "u\"${id}\"")
      set(name_id 0)
    endif()
    set(sym "res${count}")
    if(type STREQUAL "STRING")
      file(READ "${file}" text)
      string(REGEX REPLACE "\r?\n$" "" text "${text}")
      string(REPLACE "\\" "\\\\" text "${text}")
      string(REPLACE "\"" "\\\"" text "${text}")
      string(REPLACE "\r" "\\r" text "${text}")
      string(REPLACE "\n" "\\n" text "${text}")
      string(REPLACE "\t" "\\t" text "${text}")
      string(APPEND arrays "const char16_t ${sym}[] = u\"${text}\";\n")
      string(APPEND entries "    {${type_name}, ${type_id}, ${name_text}, ${name_id}, reinterpret_cast<const BYTE*>(${sym}), static_cast<DWORD>(sizeof(${sym}) - sizeof(char16_t))},\n")
    else()
      file(READ "${file}" hex HEX)
      string(LENGTH "${hex}" hexlen)
      math(EXPR size "${hexlen} / 2")
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
      string(APPEND arrays "const BYTE ${sym}[] = {${bytes}0};\n")
      string(APPEND entries "    {${type_name}, ${type_id}, ${name_text}, ${name_id}, ${sym}, ${size}},\n")
    endif()
    math(EXPR count "${count} + 1")
  endforeach()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  file(CONFIGURE OUTPUT "${out}" CONTENT "// Generated from @listing@: do not edit.
#include \"win/resource.h\"

namespace {
@arrays@
const ResourceEntry kEntries[] = {
@entries@    {nullptr, 0, nullptr, 0, nullptr, 0},
};
}  // namespace

extern \"C\" __attribute__((visibility(\"default\"))) const ResourceEntry* ResourceTable(DWORD* count)
{
    if (count) *count = @count@;
    return kEntries;
}
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${depends})
  target_sources(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE platform_windows)
endfunction()
