#pragma once
// What a downloaded update file is, told by its first bytes.
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace fennic::update {

enum class InstallerKind {
    Zip,   // "PK" then 03 04, 05 06 or 07 08
    Nsis,  // "MZ": a Windows executable, taken as an NSIS installer
    Msi,   // D0 CF 11 E0 A1 B1 1A E1
};

// "invalid updater binary format" for anything else.
Result<InstallerKind> recognise_installer(std::span<const std::uint8_t> first_bytes);

// The same for a file, told by its first bytes (a file that cannot be read
// has none, so it is no installer either).
Result<InstallerKind> recognise_installer_file(const std::filesystem::path& file);

}  // namespace fennic::update
