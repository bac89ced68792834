#pragma once
// The port of the last start that came up to its window. The page's origin
// holds the port, and the web engine keeps a page's web storage per origin:
// trying that port first keeps the origin, and with it the page's storage,
// from one start to the next. Only when it is taken (or nothing valid is
// remembered) does the lowest free port of the range apply.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennic::server {

// The file's name inside the application's local-data folder.
inline constexpr std::string_view kRememberedPortFileName = "server-port";

// The port to use: the remembered one when it lies in the range and is
// free, else the lowest free port of the range; nothing when none is free.
std::optional<std::uint16_t> choose_port(std::optional<std::uint16_t> remembered,
                                         const std::function<bool(std::uint16_t)>& is_free);

// The file's text: the port in decimal and a line feed.
std::string remembered_port_text(std::uint16_t port);
// The port the text names; nothing for anything but the decimal digits of a
// port of the range (a final line feed allowed).
std::optional<std::uint16_t> parse_remembered_port(std::string_view text);

// {local data}/server-port.
std::filesystem::path remembered_port_path(const std::filesystem::path& app_local_data);
// The remembered port; nothing when the file is missing, unreadable or
// garbled.
std::optional<std::uint16_t> read_remembered_port(const std::filesystem::path& file);
// Puts the port in the file (its folder is made when missing), whole or not
// at all.
Result<void> remember_port(const std::filesystem::path& file, std::uint16_t port);

}  // namespace fennic::server
