/*
 * Tells a zip, a Windows executable and an MSI package apart by their leading bytes; the file
 * variant reads up to eight bytes and passes them to the span variant.
 */
#include "update/installer_kind.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace fennic::update {

Result<InstallerKind> recognise_installer(std::span<const std::uint8_t> b) {
    if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
        ((b[2] == 0x03 && b[3] == 0x04) || (b[2] == 0x05 && b[3] == 0x06) || (b[2] == 0x07 && b[3] == 0x08))) {
        return InstallerKind::Zip;
    }
    if (b.size() >= 2 && b[0] == 'M' && b[1] == 'Z') return InstallerKind::Nsis;
    static constexpr std::array<std::uint8_t, 8> kMsi{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (b.size() >= kMsi.size() && std::equal(kMsi.begin(), kMsi.end(), b.begin())) return InstallerKind::Msi;
    return make_error("invalid updater binary format");
}

Result<InstallerKind> recognise_installer_file(const std::filesystem::path& file) {
    std::array<std::uint8_t, 8> head{};
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    // Only the bytes actually read are passed on, so the zero filling of head is not judged: a
    // 3-byte file gives a span of 3, an unopened one a span of 0.
    return recognise_installer(std::span(head.data(), static_cast<std::size_t>(in.gcount())));
}

}  // namespace fennic::update
