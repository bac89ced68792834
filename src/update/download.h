#pragma once
// Downloading a release's file into a private temporary folder, hashing it
// as it arrives, and checking its signature. Blocking: it runs on a worker
// thread of the update client.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.h"
#include "update/check.h"
#include "update/manifest.h"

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
// with the configured key. On any failure the folder is gone again and the
// error is the text for the page.
Result<DownloadedUpdate> download_update(const UpdaterConfig& config, const Release& release,
                                         const RequestOptions& options, DownloadProgress& progress,
                                         const std::filesystem::path& temp_root, const std::atomic<bool>* cancel);

}  // namespace fennic::update
