#pragma once
// Small text helpers shared by the modules: UTF-8 repair and Unicode
// white-space trimming.
#include <string>
#include <string_view>

namespace fennic {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Whether the code point is Unicode White_Space.
bool is_unicode_whitespace(char32_t cp);

// The text without Unicode White_Space at either end. Invalid UTF-8 is left
// as it is.
std::string_view trim_unicode_whitespace(std::string_view text);

// The text with A-Z turned into a-z; other bytes stay.
std::string ascii_lower(std::string_view text);

}  // namespace fennic
