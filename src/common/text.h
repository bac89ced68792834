#pragma once
// Small text helpers shared by the modules: UTF-8 checks and repair and
// Unicode white-space trimming.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fennic {

// Offset of the first byte that does not belong to a well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing above U+10FFFF), or
// npos when the whole text is valid. NUL is a valid character here.
std::size_t invalid_utf8_offset(std::string_view text);

// The text with invalid UTF-8 replaced by U+FFFD, one for each maximal
// subpart of an ill-formed sequence (as Unicode recommends). NUL becomes
// U+FFFD as well.
std::string to_valid_utf8(std::string_view bytes);

// JSON text with each \u escape of an unpaired UTF-16 surrogate (a high one
// not followed by the escape of a low one, or a low one on its own) written
// as \ufffd, the escape of U+FFFD: the rule that every other way text comes
// in follows (a page's UTF-8 encoder, the Windows text conversions), so a
// string means the same whichever way it arrives. The escapes have the same
// length, so positions in the text stay where they were. Nothing when the
// text holds no such escape, which spares the copy.
std::optional<std::string> with_lone_surrogate_escapes_replaced(std::string_view json);

// Whether the code point is Unicode White_Space.
bool is_unicode_whitespace(char32_t cp);

// The text without Unicode White_Space at either end. Invalid UTF-8 is left
// as it is.
std::string_view trim_unicode_whitespace(std::string_view text);

// The text with A-Z turned into a-z; other bytes stay.
std::string ascii_lower(std::string_view text);

}  // namespace fennic
