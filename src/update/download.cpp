#include "update/download.h"

#include <string>
#include <system_error>

#include "sys/http_client.h"
#include "sys/mapped_file.h"
#include "sys/private_files.h"
#include "update/minisign.h"
#include "update/signed_release.h"

namespace fennic::update {

const std::uint64_t kMaxDownloadBytes = FENNIC_UPDATE_MAX_DOWNLOAD_BYTES;

namespace {

// The bound is kept here, above the HTTP clients, so that every platform's
// transfer stops at the same place: at a Content-Length past it before any
// byte, otherwise at the first piece that would cross it, unwritten.
class FileReceiver final : public sys::HttpReceiver {
public:
    FileReceiver(sys::PrivateFile& file, DownloadProgress& progress, std::uint64_t limit)
        : file_(file), progress_(progress), limit_(limit) {}

    bool on_response(long status, std::optional<std::uint64_t> content_length) override {
        if (status < 200 || status >= 300) return false;
        content_length_ = content_length;
        ok_status = true;
        if (content_length && *content_length > limit_) {
            too_large = true;
            return false;
        }
        return true;
    }

    bool on_chunk(std::string_view chunk) override {
        if (chunk.empty()) return true;
        if (chunk.size() > limit_ - size) {
            too_large = true;
            return false;
        }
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
    bool too_large = false;
    std::string write_error;
    Blake2b512 hash;
    std::uint64_t size = 0;

private:
    sys::PrivateFile& file_;
    DownloadProgress& progress_;
    std::uint64_t limit_;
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

}  // namespace

std::string download_too_large_text(std::uint64_t limit) {
    return "Download stopped: the file is larger than the limit of " + std::to_string(limit) + " bytes";
}

Result<void> verify_downloaded_file(const Signature& signature, const PublicKey& key, const Blake2b512Digest& digest,
                                    const std::filesystem::path& file) {
    if (signature.prehashed) return verify_signature(signature, key, digest, {});
    // A legacy signature covers the file itself rather than its hash; the
    // file is read through a mapping, never copied whole onto the heap.
    FENNIC_TRY(mapped, sys::MappedFile::open(file));
    return verify_signature(signature, key, digest, mapped->bytes());
}

Result<DownloadedUpdate> download_update(const UpdaterConfig& config, const Release& release,
                                         const RequestOptions& options, DownloadProgress& progress,
                                         const std::filesystem::path& temp_root, const std::atomic<bool>* cancel) {
    // A key that cannot be used fails every download; it never skips the check.
    auto key = parse_public_key(config.pubkey);
    if (!key) return make_error("the configured update public key cannot be used: " + key.error());
    FENNIC_TRY(signature, parse_signature(release.signature));

    FENNIC_TRY(folder, sys::make_private_dir(temp_root, "fennic-update-"));
    FolderGuard guard{*folder};
    const auto path = *folder / "update.bin";
    FENNIC_TRY(file, sys::PrivateFile::create(path));

    sys::HttpRequest request;
    request.url = release.url;
    request.headers = request_headers(options.headers, "application/octet-stream", config.current_version);
    request.timeout = options.timeout;
    request.stall_limit = config.stall_limit;
    request.proxy = options.proxy;
    // Like the manifest, the file comes over https only, every redirect
    // included: its name below is checked against this address.
    request.https_only = true;

    FileReceiver receiver(*file, progress, config.max_download_bytes);
    FENNIC_TRY(status, sys::http_get(request, receiver, cancel));
    if (receiver.too_large) return make_error(download_too_large_text(config.max_download_bytes));
    if (!receiver.ok_status) return make_error("Download request failed with status: " + std::to_string(*status));
    if (!receiver.write_error.empty()) return make_error(receiver.write_error);
    FENNIC_CHECK(file->close());
    progress.finished();

    FENNIC_CHECK(verify_downloaded_file(*signature, *key, receiver.hash.finish(), path));
    // Only now is the comment the publisher's: an older release, or another
    // app's file under the same key, verifies just as well.
    FENNIC_CHECK(check_signed_release(signature->trusted_comment, release.url, release.version));
    guard.keep = true;
    return DownloadedUpdate{*folder, path, receiver.size};
}

}  // namespace fennic::update
