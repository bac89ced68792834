# Script mode: cmake -DVERSION=V -P cmake/check-version.cmake ends with an
# error, and says why, unless V is a version the app may have.
include("${CMAKE_CURRENT_LIST_DIR}/semantic-version.cmake")
if(NOT DEFINED VERSION)
  message(FATAL_ERROR "usage: cmake -DVERSION=V -P check-version.cmake")
endif()
if(NOT VERSION MATCHES "${FENNIC_SEMVER_REGEX}")
  message(FATAL_ERROR "version \"${VERSION}\" is not ${FENNIC_SEMVER_RULE}")
endif()
