# The one rule for the app's version, kept here so that the configure step
# (cmake/app-identity.cmake) and the release (scripts/release.sh, through
# cmake/check-version.cmake) can never disagree about it: any semantic
# version, pre-releases and build metadata included, since the update rule
# orders pre-releases too.
set(fennic_semver_identifier "(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)")
set(FENNIC_SEMVER_REGEX
    "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-${fennic_semver_identifier}(\\.${fennic_semver_identifier})*)?(\\+[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?$")
set(FENNIC_SEMVER_RULE "a semantic version (MAJOR.MINOR.PATCH, optionally -PRERELEASE and +BUILD)")
