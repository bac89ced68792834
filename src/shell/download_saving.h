#pragma once
// Saving what the page downloads (a response the server sends as an
// attachment, a link with a download attribute), the same way under every
// web engine: the user is asked where, through the system's save dialog in
// the Downloads folder; the engine writes into a partial file beside the
// chosen one, which takes the chosen name only once the transfer is
// complete; an existing file is replaced only when the user confirmed it in
// the dialog; a cancelled or failed download leaves nothing. The engine
// backends only tie their download events to SavingDownload.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "sys/dialogs.h"

namespace fennic::shell {

// The name the dialog proposes for the engine's suggestion (taken from the
// response's Content-Disposition, the download attribute or the address):
// only its last path part; control characters and the characters Windows
// forbids in names become "_"; blanks and dots at either end go (no hidden
// file, nothing Windows would cut off); a Windows device name gets a "_"
// in front; at most 255 bytes, the extension kept, never cutting a UTF-8
// character; "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// The dialog for a download: the proposed name as above, in
// `downloads_folder` when there is one.
sys::SaveDialogRequest plan_download_dialog(std::string_view suggested,
                                            const std::optional<std::filesystem::path>& downloads_folder);

// Where the engine writes the transfer: a hidden name of its own in the
// target's folder (so the last step is a rename within one file system).
std::filesystem::path partial_path_beside(const std::filesystem::path& target, std::string_view unique);

// The n-th other name for `target` when its own has been taken meanwhile:
// "report (2).pdf" for n = 2.
std::filesystem::path numbered_name(const std::filesystem::path& target, int n);

struct DownloadDestination {
    std::filesystem::path target;   // the user's choice
    std::filesystem::path partial;  // what the engine writes to
    // The target existed when the user chose it, so the dialog asked and
    // the user agreed to replace it.
    bool replaces = false;
};

// Runs the save dialog for the suggestion, in the user's Downloads folder;
// nothing when the user cancels. The partial file's name is free when this
// returns; nothing is created yet.
std::optional<DownloadDestination> choose_download_destination(sys::Dialogs& dialogs, std::string_view suggested);

// One download between the user's choice and its end. The engine reports
// its events as they come: `failed` (a failure or a cancellation, which some
// engines follow with an end of their own) and `finished`; each may come
// once, in any order, and only the first one that ends the download counts.
// A download whose end never came (its view went first) counts as failed.
class SavingDownload {
public:
    // `engine_files`: what the engine itself may leave beside the partial
    // file while it writes (an intermediate file of its own), removed with
    // it when the download fails.
    explicit SavingDownload(DownloadDestination destination, std::vector<std::filesystem::path> engine_files = {})
        : destination_(std::move(destination)), engine_files_(std::move(engine_files)) {}
    ~SavingDownload();
    SavingDownload(const SavingDownload&) = delete;
    SavingDownload& operator=(const SavingDownload&) = delete;

    const DownloadDestination& destination() const { return destination_; }

    // Removes the partial file (and the engine's); the target is not touched.
    void failed();
    // Moves the complete partial file to the target, or, when the target
    // was not there at the choice and something has taken its name since,
    // to the first free numbered name (which is never replaced either). The
    // path the file now has, or why it could not be put there (the partial
    // file is then removed).
    Result<std::filesystem::path> finished();

private:
    enum class State { Receiving, Failed, Finished };
    void remove_partial_files() const;

    DownloadDestination destination_;
    std::vector<std::filesystem::path> engine_files_;
    State state_ = State::Receiving;
};

}  // namespace fennic::shell
