#pragma once
// Removes a download's folder when a test row ends, however it ends: a row
// whose download wrongly succeeded is reported and leaves nothing behind for
// the next rows, which check that the downloads folder is empty.
#include <filesystem>
#include <system_error>

#include "common/result.h"
#include "update/download.h"

namespace fennic::test {

class DownloadCleanup {
public:
    explicit DownloadCleanup(const Result<update::DownloadedUpdate>& downloaded) {
        if (downloaded.ok()) folder_ = downloaded->folder;
    }
    ~DownloadCleanup() {
        if (folder_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    DownloadCleanup(const DownloadCleanup&) = delete;
    DownloadCleanup& operator=(const DownloadCleanup&) = delete;

private:
    std::filesystem::path folder_;
};

}  // namespace fennic::test
