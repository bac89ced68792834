#pragma once
// The file functions' owned handle, and the long form of a path for them.
#include <windows.h>

#include <filesystem>
#include <string>

#include "sys/win32/unique_handle.h"

namespace fennic::sys::win32 {

using FileHandle = UniqueHandle;

// `path` made absolute and normalised, in the extended-length form, so that
// paths longer than 260 characters work with every file function. A path the
// system cannot make full comes back as it was.
std::wstring long_path(const std::filesystem::path& path);

}  // namespace fennic::sys::win32
