# The Windows program's resources: the icon, made at build time from the
# app's svg (packaging/windows/make-ico.sh: rsvg-convert and icotool), and
# the version information, both compiled with windres into fennic.exe.
# Included by the top-level CMakeLists.txt after the fennic target exists.
#
# The app's identity comes from the FENNIC_* variables that the root reads
# from the app's fennic.json (cmake/app-identity.cmake).
enable_language(RC)
find_program(FENNIC_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(FENNIC_ICOTOOL icotool REQUIRED)

set(fennic_ico "${CMAKE_BINARY_DIR}/fennic.ico")
set(fennic_make_ico "${CMAKE_CURRENT_LIST_DIR}/make-ico.sh")
add_custom_command(
  OUTPUT "${fennic_ico}"
  COMMAND bash "${fennic_make_ico}" "${FENNIC_ICON_SOURCE}" "${fennic_ico}"
  DEPENDS "${FENNIC_ICON_SOURCE}" "${fennic_make_ico}"
  COMMENT "Making fennic.ico from ${FENNIC_ICON_SOURCE}"
  VERBATIM)

# A version resource holds four 16-bit numbers: major, minor, patch and 0.
# A pre-release or build suffix ("0.4.0-beta.1") stays in the text fields only.
if(NOT FENNIC_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "the version '${FENNIC_VERSION}' does not start with major.minor.patch")
endif()
set(FENNIC_RC_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")

# Text in an .rc string doubles its quotes; the file is UTF-8 (code_page).
function(fennic_rc_text out text)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
fennic_rc_text(FENNIC_RC_PRODUCT_NAME "${FENNIC_PRODUCT_NAME}")
fennic_rc_text(FENNIC_RC_VERSION "${FENNIC_VERSION}")
fennic_rc_text(FENNIC_RC_IDENTIFIER "${FENNIC_IDENTIFIER}")
fennic_rc_text(FENNIC_RC_DESCRIPTION "${FENNIC_DESCRIPTION}")
fennic_rc_text(FENNIC_RC_PUBLISHER "${FENNIC_PUBLISHER}")
set(FENNIC_RC_ICON "${fennic_ico}")

set(fennic_rc "${CMAKE_BINARY_DIR}/generated/fennic.rc")
configure_file("${CMAKE_CURRENT_LIST_DIR}/fennic.rc.in" "${fennic_rc}" @ONLY)
set_source_files_properties("${fennic_rc}" PROPERTIES OBJECT_DEPENDS "${fennic_ico}")
target_sources(fennic PRIVATE "${fennic_rc}" "${fennic_ico}")

# The identity as this build carries it, one key=value a line, for the
# installer's test (scripts/test-installer.sh).
file(WRITE "${CMAKE_BINARY_DIR}/identity.txt"
  "product_name=${FENNIC_PRODUCT_NAME}\nversion=${FENNIC_VERSION}\nidentifier=${FENNIC_IDENTIFIER}\n"
  "publisher=${FENNIC_PUBLISHER}\n")
