#pragma once
// Names that Windows would quietly turn into something else. Creating "nul.txt"
// opens the null device, "notes.txt:x" writes a hidden data stream of
// "notes.txt", and "report. " becomes "report": the file the page asked for
// would not be the file that gets written. Pure text rules, so they are
// checked the same way on every system.
#include <optional>
#include <string>
#include <string_view>

namespace fennic {

// Why Windows would not create a file or folder of exactly the name `part`
// (one path part, no separators); nothing when it would. Judged: a ':'
// anywhere, a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and
// their superscript-digit forms, CONIN$, CONOUT$) in any letter case, alone
// or before an extension ("nul.txt", "COM1.tar.gz") or trailing blanks, and
// a trailing dot or blank. "." and ".." are left to the caller.
std::optional<std::string> windows_name_fault(std::string_view part);

}  // namespace fennic
