#pragma once
// Downloading a release's file into a private temporary folder, hashing it
// as it arrives, and checking its signature. Blocking: it runs on a worker
// thread of the update client.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "update/check.h"
#include "update/manifest.h"
#include "update/minisign.h"

namespace fennic::update {

// Told about the download as it goes, on the downloading thread.
class DownloadProgress {
public:
    virtual ~DownloadProgress() = default;
    virtual void started(std::optional<std::uint64_t> content_length) = 0;
    virtual void chunk(std::uint64_t length) = 0;
    virtual void finished() = 0;
};

// A verified download: the file inside a folder of its own that holds
// nothing else. Whoever keeps it removes the folder when done.
struct DownloadedUpdate {
    std::filesystem::path folder;
    std::filesystem::path file;
    std::uint64_t size = 0;
};

// Downloads into a new 0700 folder under `temp_root` and verifies the file
// with the configured key. A file larger than `config.max_download_bytes`
// stops the transfer. On any failure the folder is gone again and the error
// is the text for the page.
Result<DownloadedUpdate> download_update(const UpdaterConfig& config, const Release& release,
                                         const RequestOptions& options, DownloadProgress& progress,
                                         const std::filesystem::path& temp_root, const std::atomic<bool>* cancel);

// The page's error for a download that would grow past `limit` bytes.
std::string download_too_large_text(std::uint64_t limit);

// The signature check of a downloaded file whose BLAKE2b-512 hash is
// `digest`. A legacy signature needs the whole file, which is mapped rather
// than read into memory.
Result<void> verify_downloaded_file(const Signature& signature, const PublicKey& key, const Blake2b512Digest& digest,
                                    const std::filesystem::path& file);

}  // namespace fennic::update
