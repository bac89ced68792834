// The download's bounds with the WinHTTP client, against the node fixture
// under node.exe: a server that sends more than the size bound is cut off
// there, and one that stops sending fails at the stall limit; either way the
// file is gone. Both bounds are chosen above the HTTP clients; this shows
// they hold for the Windows one too.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/win32/update_server.h"
#include "sys/win32/wide_text.h"
#include "update/download.h"

namespace fennic::update {
namespace {

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// A key and a signature in minisign's file form. The transfer stops before
// any check of the signature, so their bytes need only be well formed.
std::string key_file() {
    return base64("untrusted comment: test key\n" + base64("Ed" + std::string(8 + 32, '\x01')) + "\n");
}
std::string signature_file(bool legacy) {
    return base64("untrusted comment: test\n" + base64((legacy ? "Ed" : "ED") + std::string(8 + 64, '\x02')) +
                  "\ntrusted comment: t\n" + base64(std::string(64, '\x03')) + "\n");
}

struct Counted final : DownloadProgress {
    void started(std::optional<std::uint64_t>) override {}
    void chunk(std::uint64_t length) override { received += length; }
    void finished() override { finished_sent = true; }
    std::uint64_t received = 0;
    bool finished_sent = false;
};

TEST(Win32DownloadBound, StopsAtTheBoundAndLeavesNothing) {
    test::TempDir work;
    const auto root = work / "served";
    const auto downloads = work / "downloads";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(downloads);
    test::ScopedEnv trust("SSL_CERT_FILE", sys::win32::to_utf8(test::test_authority().wstring()).c_str());
    test::UpdateServer server(root, work.path());

    UpdaterConfig config;
    config.pubkey = key_file();
    config.current_version = "0.3.1";
    config.max_download_bytes = 1 << 20;
    for (const char* path : {"/stream/16777216", "/stream/16777216/length"}) {
        for (bool legacy : {false, true}) {
            SCOPED_TRACE(std::string(path) + (legacy ? ", legacy" : ", prehashed"));
            Release release;
            release.url = server.url(path);
            release.signature = signature_file(legacy);
            Counted progress;
            auto downloaded = download_update(config, release, {}, progress, downloads, nullptr);
            ASSERT_FALSE(downloaded.ok());
            EXPECT_EQ(downloaded.error(), "Download stopped: the file is larger than the limit of 1048576 bytes");
            EXPECT_LE(progress.received, config.max_download_bytes);
            EXPECT_FALSE(progress.finished_sent);
            EXPECT_TRUE(std::filesystem::is_empty(downloads));
        }
    }
}

// Head and half the body, then silence on an open connection: the check and
// the download fail at the stall limit with the same text as on Linux,
// whether or not the page gave a (longer) timeout.
TEST(Win32DownloadBound, StalledTransfersFailAtTheStallLimit) {
    test::TempDir work;
    const auto root = work / "served";
    const auto downloads = work / "downloads";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(downloads);
    test::write_file(root / "update.zip", std::string(256 * 1024, 'u'));
    test::write_file(root / "latest.json", R"({"version":"0.3.2","url":"u","signature":"s"})");
    test::ScopedEnv trust("SSL_CERT_FILE", sys::win32::to_utf8(test::test_authority().wstring()).c_str());
    test::UpdateServer server(root, work.path());

    UpdaterConfig config;
    config.pubkey = key_file();
    config.current_version = "0.3.1";
    config.platform = {"windows", "x86_64", "nsis"};
    config.stall_limit = std::chrono::milliseconds(700);
    for (const bool download : {false, true}) {
        for (const std::optional<std::chrono::milliseconds> page_timeout :
             {std::optional<std::chrono::milliseconds>(), std::optional(std::chrono::milliseconds(60000))}) {
            const std::string url = server.url(download ? "/stall/update.zip" : "/stall/latest.json");
            SCOPED_TRACE(url + (page_timeout ? " with a page timeout" : ""));
            std::string error;
            Counted progress;
            if (download) {
                Release release;
                release.url = url;
                release.signature = signature_file(false);
                RequestOptions options;
                options.timeout = page_timeout;
                auto downloaded = download_update(config, release, options, progress, downloads, nullptr);
                ASSERT_FALSE(downloaded.ok());
                error = downloaded.error();
                EXPECT_GT(progress.received, 0u);
            } else {
                config.endpoints = {url};
                CheckOptions options;
                options.request.timeout = page_timeout;
                auto checked = check_for_update(config, options, nullptr);
                ASSERT_FALSE(checked.ok());
                error = checked.error();
            }
            EXPECT_EQ(error, "error sending request for url (" + url + "): no data arrived from the server for 700 ms");
            EXPECT_FALSE(progress.finished_sent);
            EXPECT_TRUE(std::filesystem::is_empty(downloads));
        }
    }
}

}  // namespace
}  // namespace fennic::update
