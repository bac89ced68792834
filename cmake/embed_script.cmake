# Writes a C++ source that returns the text of a script file, so that page
# scripts live in real .js files that JavaScript tools can check while the
# program still carries them inside its binary.
#
# cmake -DINPUT=<file.js> -DOUTPUT=<file.cpp> -DFUNCTION=<name> -P embed_script.cmake
# defines std::string_view fennic::shell::scripts::<name>().
foreach(required INPUT OUTPUT FUNCTION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_script.cmake needs -D${required}=...")
  endif()
endforeach()

file(READ "${INPUT}" text)
# The text goes into a raw string literal; its closing sequence must not
# appear inside.
set(delimiter "FENNIC_JS")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the sequence )${delimiter}\" that ends the embedded text")
endif()

set(source "// Generated from ${INPUT} at build time; edit the script, not this file.
#include \"shell/scripts/embedded_scripts.h\"

namespace fennic::shell::scripts {

std::string_view ${FUNCTION}() {
    return R\"${delimiter}(${text})${delimiter}\";
}

}  // namespace fennic::shell::scripts
")
# Written only when it changes, so that an untouched script rebuilds nothing.
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
