#include "update/download.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "sys/http_client.h"
#include "sys/private_files.h"
#include "update/minisign.h"

namespace fennic::update {
namespace {

class FileReceiver final : public sys::HttpReceiver {
public:
    FileReceiver(sys::PrivateFile& file, DownloadProgress& progress) : file_(file), progress_(progress) {}

    bool on_response(long status, std::optional<std::uint64_t> content_length) override {
        if (status < 200 || status >= 300) return false;
        content_length_ = content_length;
        ok_status = true;
        return true;
    }

    bool on_chunk(std::string_view chunk) override {
        if (chunk.empty()) return true;
        if (!started_) {
            started_ = true;
            progress_.started(content_length_);
        }
        if (auto written = file_.write(chunk); !written) {
            write_error = written.error();
            return false;
        }
        hash.update(chunk);
        size += chunk.size();
        progress_.chunk(chunk.size());
        return true;
    }

    bool ok_status = false;
    std::string write_error;
    Blake2b512 hash;
    std::uint64_t size = 0;

private:
    sys::PrivateFile& file_;
    DownloadProgress& progress_;
    std::optional<std::uint64_t> content_length_;
    bool started_ = false;
};

// Removes the folder unless the download is handed over.
struct FolderGuard {
    std::filesystem::path folder;
    bool keep = false;
    ~FolderGuard() {
        if (keep) return;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

Result<DownloadedUpdate> download_update(const UpdaterConfig& config, const Release& release,
                                         const RequestOptions& options, DownloadProgress& progress,
                                         const std::filesystem::path& temp_root, const std::atomic<bool>* cancel) {
    // A key that cannot be used fails every download; it never skips the check.
    auto key = parse_public_key(config.pubkey);
    if (!key) return make_error("the configured update public key cannot be used: " + key.error());
    auto signature = parse_signature(release.signature);
    if (!signature) return make_error(signature.error());

    auto folder = sys::make_private_dir(temp_root, "fennic-update-");
    if (!folder) return make_error(folder.error());
    FolderGuard guard{*folder};
    const auto path = *folder / "update.bin";
    auto file = sys::PrivateFile::create(path);
    if (!file) return make_error(file.error());

    sys::HttpRequest request;
    request.url = release.url;
    request.headers = request_headers(options.headers, "application/octet-stream", config.current_version);
    request.timeout = options.timeout;
    request.proxy = options.proxy;

    FileReceiver receiver(*file, progress);
    auto status = sys::http_get(request, receiver, cancel);
    if (!status) return make_error(status.error());
    if (!receiver.ok_status) return make_error("Download request failed with status: " + std::to_string(*status));
    if (!receiver.write_error.empty()) return make_error(receiver.write_error);
    if (auto closed = file->close(); !closed) return make_error(closed.error());
    progress.finished();

    const auto digest = receiver.hash.finish();
    std::string whole;
    // A legacy signature covers the file itself rather than its hash.
    if (!signature->prehashed) whole = read_whole(path);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size());
    if (auto verified = verify_signature(*signature, *key, digest, bytes); !verified) {
        return make_error(verified.error());
    }
    guard.keep = true;
    return DownloadedUpdate{*folder, path, receiver.size};
}

}  // namespace fennic::update
