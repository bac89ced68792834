# Which test files a build takes. A file at the top of a folder of tests/ is
# portable and built on every platform; a test that holds on one platform only
# sits in a subfolder named like the platform folders of src/ (the last part
# of each entry of FENNIC_PLATFORM_FOLDERS: gtk, posix, linux, curl on Linux,
# win32 on Windows), and each build takes the subfolders its platform names,
# and no other. The test support files in support/ follow the same rule.
function(fennic_test_sources out)
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*/*.cpp")
  set(subfolders "")
  foreach(folder IN LISTS FENNIC_PLATFORM_FOLDERS)
    get_filename_component(name "${folder}" NAME)
    list(APPEND subfolders "${name}")
  endforeach()
  list(REMOVE_DUPLICATES subfolders)
  foreach(name IN LISTS subfolders)
    file(GLOB platform_sources CONFIGURE_DEPENDS "${dir}/*/${name}/*.cpp")
    list(APPEND sources ${platform_sources})
  endforeach()
  # The small programs that tests start (probe/) and the release checks
  # (release/) are programs of their own.
  list(FILTER sources EXCLUDE REGEX "^${dir}/(probe|release)/")
  list(SORT sources)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
