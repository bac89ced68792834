# Writes the rows of the program's command table from the description of the
# page commands (src/commands/page_commands.json), so that the names the
# program answers to and the names the page API types are one list. Each
# command's runner is `run_{name}`, written in its own file in src/commands;
# a command described without one fails to link.
#
# cmake -DINPUT=<page_commands.json> -DOUTPUT=<page_command_table.inc> -P page_commands.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
foreach(required INPUT OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "page_commands.cmake needs -D${required}=...")
  endif()
endforeach()

file(READ "${INPUT}" description)
string(JSON count ERROR_VARIABLE problem LENGTH "${description}" commands)
if(problem)
  message(FATAL_ERROR "${INPUT}: no list of commands: ${problem}")
endif()

set(declarations "")
set(rows "")
set(seen "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name ERROR_VARIABLE problem GET "${description}" commands ${index} name)
  if(problem)
    message(FATAL_ERROR "${INPUT}: command ${index} has no name: ${problem}")
  endif()
  # The name becomes part of the runner's C++ name.
  if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "${INPUT}: command name `${name}` is not lower case letters, digits and underscores")
  endif()
  if(name IN_LIST seen)
    message(FATAL_ERROR "${INPUT}: command `${name}` is described twice")
  endif()
  list(APPEND seen "${name}")
  string(JSON decoder ERROR_VARIABLE no_decoder GET "${description}" commands ${index} decoder)
  if(no_decoder)
    set(decoder "nullptr")
  elseif(NOT decoder MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "${INPUT}: the decoder of `${name}` is not a function name: `${decoder}`")
  endif()
  string(APPEND declarations "Result<Json> run_${name}(const CommandCall& call);\n")
  string(APPEND rows "    {\"${name}\", run_${name}, ${decoder}},\n")
endforeach()

set(text "// Generated from ${INPUT} at build time; edit that file, not this one.
namespace fennic::commands {

${declarations}
constexpr CommandEntry kPageCommands[] = {
${rows}};

}  // namespace fennic::commands
")
file(WRITE "${OUTPUT}" "${text}")
