# The test double of the WebView2 loader implements a handful of methods of
# each SDK interface it hands out; the rest must still exist to make the
# classes concrete. This reads the interfaces from the restored SDK header and
# writes, for each, a class NotImplemented<Interface> deriving from it whose
# methods (IUnknown's aside) answer E_NOTIMPL after telling
# webview2_double_not_implemented which one was called. The double's classes
# derive from these and override what they implement, so every signature
# comes from the SDK itself.
#
# An interface that extends another gets the methods of the whole chain, so
# its class is concrete too.
#
# fennic_webview2_not_implemented(<WebView2.h> <output header> <interface>...)

# The methods of `name` and of the interfaces it derives from (ICoreWebView2_4
# from ICoreWebView2_3 and so on down to one that derives from IUnknown),
# each made to answer E_NOTIMPL.
function(_fennic_webview2_methods text header name out)
  string(REGEX MATCH "\n    ${name} : public ([A-Za-z0-9_]+)\n    {\n    public:\n" opening "${text}")
  if(NOT opening)
    message(FATAL_ERROR "the interface ${name} is not in ${header}")
  endif()
  set(base "${CMAKE_MATCH_1}")
  string(FIND "${text}" "${opening}" at)
  string(LENGTH "${opening}" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${text}" ${at} 200000 rest)
  string(FIND "${rest}" "\n    };" end)
  string(SUBSTRING "${rest}" 0 ${end} body)
  string(REGEX REPLACE "STDMETHODCALLTYPE ([A-Za-z0-9_]+)\\(([^)]*)\\) = 0;"
         "STDMETHODCALLTYPE \\1(\\2) override { return webview2_double_not_implemented(\"${name}::\\1\"); }"
         body "${body}")
  string(FIND "${body}" "= 0;" left)
  if(NOT left EQUAL -1)
    message(FATAL_ERROR "a method of ${name} in ${header} is not of the form this script reads")
  endif()
  if(NOT base STREQUAL "IUnknown")
    _fennic_webview2_methods("${text}" "${header}" ${base} inherited)
    set(body "${inherited}\n${body}")
  endif()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

function(fennic_webview2_not_implemented header output)
  # The first line names the interfaces, so that a changed list makes the
  # header anew.
  string(REPLACE ";" " " names "${ARGN}")
  set(first "// Interfaces: ${names}")
  if(EXISTS "${output}" AND "${output}" IS_NEWER_THAN "${header}" AND
     "${output}" IS_NEWER_THAN "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    file(STRINGS "${output}" made LIMIT_COUNT 1)
    if(made STREQUAL first)
      return()
    endif()
  endif()
  file(READ "${header}" text)
  string(REPLACE "\r" "" text "${text}")
  string(CONCAT lines "${first}\n// Generated from ${header}.\n#pragma once\n#include <windows.h>\n#include <WebView2.h>\n\n"
            "// Told the name of every method of the double that is not implemented.\n"
            "HRESULT webview2_double_not_implemented(const char* method);\n\n"
            "template <typename Interface>\nclass NotImplemented;\n\n")
  foreach(name IN LISTS ARGN)
    _fennic_webview2_methods("${text}" "${header}" ${name} body)
    string(APPEND lines "template <>\nclass NotImplemented<${name}> : public ${name} {\npublic:\n${body}\n};\n\n")
  endforeach()
  file(WRITE "${output}" "${lines}")
endfunction()
