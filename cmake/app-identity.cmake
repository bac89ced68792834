# The application's identity, read from fennic.json at the root of the web
# app's folder (FENNIC_APP_DIR, default: the demo) when the project is
# configured: the program's configuration, the project
# version, the Windows resources and the packages all take it from here.
# Sets FENNIC_PRODUCT_NAME, FENNIC_VERSION, FENNIC_IDENTIFIER,
# FENNIC_DESCRIPTION, FENNIC_PUBLISHER, FENNIC_WINDOW_TITLE,
# FENNIC_WINDOW_WIDTH, FENNIC_WINDOW_HEIGHT, FENNIC_APP_UPDATE_ENDPOINT,
# FENNIC_APP_UPDATE_PUBKEY and FENNIC_ICON_SOURCE (an absolute path) as
# plain variables, so that an edit of the file counts at the next configure.
set(FENNIC_APP_DIR "${CMAKE_CURRENT_LIST_DIR}/../web/demo" CACHE PATH
    "The web app's folder: fennic.json, and the standalone output under .next/")
get_filename_component(FENNIC_APP_DIR "${FENNIC_APP_DIR}" ABSOLUTE)
set(FENNIC_APP_JSON "${FENNIC_APP_DIR}/fennic.json")
if(NOT EXISTS "${FENNIC_APP_JSON}")
  message(FATAL_ERROR "${FENNIC_APP_DIR} has no fennic.json, which gives the app's name, version and identifier")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENNIC_APP_JSON}")
file(READ "${FENNIC_APP_JSON}" fennic_app_json)

function(fennic_app_value variable)
  string(JSON value ERROR_VARIABLE error GET "${fennic_app_json}" ${ARGN})
  if(error)
    string(REPLACE ";" "." member "${ARGN}")
    message(FATAL_ERROR "fennic.json: cannot read ${member}: ${error}")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

fennic_app_value(FENNIC_PRODUCT_NAME productName)
fennic_app_value(FENNIC_VERSION version)
fennic_app_value(FENNIC_IDENTIFIER identifier)
fennic_app_value(FENNIC_DESCRIPTION description)
fennic_app_value(FENNIC_PUBLISHER publisher)
fennic_app_value(FENNIC_WINDOW_TITLE window title)
fennic_app_value(FENNIC_WINDOW_WIDTH window width)
fennic_app_value(FENNIC_WINDOW_HEIGHT window height)
fennic_app_value(FENNIC_APP_UPDATE_ENDPOINT update endpoint)
fennic_app_value(FENNIC_APP_UPDATE_PUBKEY update pubkey)
fennic_app_value(fennic_icon icon)
string(JSON FENNIC_DEVELOPMENT_ADDRESS ERROR_VARIABLE no_address GET "${fennic_app_json}" developmentAddress)
if(no_address)
  set(FENNIC_DEVELOPMENT_ADDRESS "http://localhost:5001/")
endif()
get_filename_component(FENNIC_ICON_SOURCE "${fennic_icon}" ABSOLUTE BASE_DIR "${FENNIC_APP_DIR}")

# Any semantic version: the update rule orders pre-releases too.
set(fennic_identifier_part "(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)")
if(NOT FENNIC_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-${fennic_identifier_part}(\\.${fennic_identifier_part})*)?(\\+[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?$")
  message(FATAL_ERROR "fennic.json: version \"${FENNIC_VERSION}\" is not a semantic version (MAJOR.MINOR.PATCH, optionally -PRERELEASE)")
endif()
# CMake's project version takes numbers only: the release's core.
string(REGEX REPLACE "[-+].*$" "" FENNIC_VERSION_CORE "${FENNIC_VERSION}")
if(NOT FENNIC_IDENTIFIER MATCHES "^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
  message(FATAL_ERROR "fennic.json: identifier \"${FENNIC_IDENTIFIER}\" is not a reverse domain name")
endif()
foreach(size IN ITEMS FENNIC_WINDOW_WIDTH FENNIC_WINDOW_HEIGHT)
  if(NOT ${size} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "fennic.json: window size ${${size}} is not a positive whole number")
  endif()
endforeach()
if(NOT EXISTS "${FENNIC_ICON_SOURCE}")
  message(FATAL_ERROR "fennic.json: the icon ${FENNIC_ICON_SOURCE} does not exist")
endif()

# The text values as the contents of C string literals.
foreach(name IN ITEMS PRODUCT_NAME VERSION IDENTIFIER DESCRIPTION WINDOW_TITLE DEVELOPMENT_ADDRESS)
  string(REPLACE "\\" "\\\\" escaped "${FENNIC_${name}}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  set(FENNIC_C_${name} "${escaped}")
endforeach()
