/*
 * Turns an engine's suggested name into a destination and brings the finished transfer to it. The
 * suggestion is cleaned and offered in the save dialog, and the choice yields a target, a free
 * partial name beside it and a note of whether the target already existed. SavingDownload then
 * holds these until the download ends, either moving the partial file into place or removing it.
 * Its state leaves Receiving once, and that decides which of several end events takes effect.
 */
#include "shell/download_saving.h"

#include <cstring>
#include <system_error>

#include "common/windows_file_name.h"
#include "common/random_hex.h"
#include "common/text.h"
#include "sys/move_into_place.h"
#include "sys/paths.h"

namespace fennic::shell {
namespace fs = std::filesystem;

namespace {

// The longest name most file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
// An extension longer than this is taken as part of the name when a long
// name is shortened.
constexpr std::size_t kMaxKeptExtension = 32;
// Numbered names tried when the chosen name has been taken meanwhile.
constexpr int kMaxNumberedNames = 1000;

// The control-character test comes first because strchr would also find the terminating zero.
// Bytes from 0x80 up belong to multi-byte UTF-8 characters and are left alone.
bool is_forbidden_byte(unsigned char c) {
    return c < 0x20 || c == 0x7f || (c < 0x80 && std::strchr("<>:\"|?*", static_cast<char>(c)) != nullptr);
}

// Blanks and dots at either end, until neither end has any.
std::string_view trim_blanks_and_dots(std::string_view text) {
    // One round is not enough, since removing a dot may uncover a blank and the reverse. ".
    // .report" becomes " .report" in the first round and "report" in the second; the third changes
    // nothing and returns.
    for (;;) {
        const std::size_t before = text.size();
        text = trim_unicode_whitespace(text);
        while (!text.empty() && text.front() == '.') text.remove_prefix(1);
        while (!text.empty() && text.back() == '.') text.remove_suffix(1);
        if (text.size() == before) return text;
    }
}

// The first `bytes` bytes of `text`, shortened further so that no UTF-8
// character is cut.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // The text is longer than the limit here, so text[end] exists. While it is a continuation
    // byte, the cut would split a character and moves back: a two-byte character with a limit of 1
    // gives an empty prefix.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The extension includes its dot, and a dot at the very start does not begin one. A 300-byte name
// ending in ".pdf" has its stem cut from 296 to 251 bytes, which with the 4 of the extension makes
// 255. The stem is trimmed after the cut, so no blank or dot is left in front of the extension.
std::string shortened(const std::string& name) {
    if (name.size() <= kMaxNameBytes) return name;
    std::string_view extension;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension) {
        extension = std::string_view(name).substr(dot);
    }
    const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
    std::string result(trim_blanks_and_dots(utf8_prefix(stem, kMaxNameBytes - extension.size())));
    result += extension;
    return result;
}

// Looks at the link itself, not at what it points to, so a dangling symbolic link also counts as a
// taken name. A path whose status cannot be read counts as absent.
bool exists_as_anything(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::optional<fs::path> downloads_folder() {
    auto folder = sys::user_folder(sys::UserFolder::Downloads);
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return std::nullopt;
    return folder;
}

// Drops the error, as a file that was never created is an ordinary case here and the destructor's
// clean-up must not throw.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

// The order matters: the path is cut off before forbidden bytes are replaced, and trimming follows
// both. "../a:b.txt. " becomes "a:b.txt. ", then "a_b.txt. ", then "a_b.txt".
std::string download_file_name(std::string_view suggested) {
    std::string text = to_valid_utf8(suggested);
    if (const auto cut = text.find_last_of("/\\"); cut != std::string::npos) text.erase(0, cut + 1);
    for (char& c : text) {
        if (is_forbidden_byte(static_cast<unsigned char>(c))) c = '_';
    }
    std::string name(trim_blanks_and_dots(text));
    if (name.empty()) return "download";
    // What is left that Windows would not create as named is a device name.
    if (windows_name_fault(name)) name.insert(0, "_");
    // Comes last, so that an added "_" counts towards the length limit.
    return shortened(name);
}

sys::SaveDialogRequest plan_download_dialog(std::string_view suggested, const std::optional<fs::path>& downloads) {
    return sys::SaveDialogRequest{downloads, download_file_name(suggested)};
}

fs::path partial_path_beside(const fs::path& target, std::string_view unique) {
    return target.parent_path() / sys::path_from_text(".fennic-download-" + std::string(unique) + ".part");
}

// Only the last extension is split off: "archive.tar.gz" with n = 2 gives "archive.tar (2).gz".
fs::path numbered_name(const fs::path& target, int n) {
    const std::string stem = sys::path_utf8(target.stem());
    const std::string extension = sys::path_utf8(target.extension());
    return target.parent_path() / sys::path_from_text(stem + " (" + std::to_string(n) + ")" + extension);
}

std::optional<DownloadDestination> choose_download_destination(sys::Dialogs& dialogs, std::string_view suggested) {
    auto chosen = dialogs.choose_save_path(plan_download_dialog(suggested, downloads_folder()));
    if (!chosen) return std::nullopt;
    DownloadDestination destination;
    destination.target = std::move(*chosen);
    destination.replaces = exists_as_anything(destination.target);
    do {
        destination.partial = partial_path_beside(destination.target, random_hex(8));
    } while (exists_as_anything(destination.partial));
    return destination;
}

// Does nothing once the download has ended, so a file already moved into place stays.
SavingDownload::~SavingDownload() { failed(); }

void SavingDownload::remove_partial_files() const {
    remove_quietly(destination_.partial);
    for (const auto& file : engine_files_) remove_quietly(file);
}

void SavingDownload::failed() {
    if (state_ != State::Receiving) return;
    state_ = State::Failed;
    remove_partial_files();
}

Result<fs::path> SavingDownload::finished() {
    const auto failure = [this](const std::string& cause) {
        remove_partial_files();
        return make_error("Failed to save download: " + sys::path_to_text(destination_.target) + " (" + cause + ")");
    };
    if (state_ != State::Receiving) return failure("the download had already ended");
    // Set before the move, so a failed move also ends the download; the failure helper has then
    // done the clean-up, and a later failed() is ignored.
    state_ = State::Finished;

    auto moved = sys::move_into_place(destination_.partial, destination_.target, destination_.replaces);
    if (!moved) return failure(moved.error());
    if (*moved == sys::MoveOutcome::Moved) return destination_.target;
    // Not there when the user chose it, there now: another download or
    // program took the name, and nobody agreed to replace its file.
    for (int n = 2; n <= kMaxNumberedNames; ++n) {
        const fs::path other = numbered_name(destination_.target, n);
        // The move itself finds out whether the name is free, with no separate check before it
        // that could be outdated by the time of the move. A taken name leads to the next number,
        // while an error ends the search.
        auto again = sys::move_into_place(destination_.partial, other, false);
        if (!again) return failure(again.error());
        if (*again == sys::MoveOutcome::Moved) return other;
    }
    return failure("every numbered name is taken");
}

}  // namespace fennic::shell
