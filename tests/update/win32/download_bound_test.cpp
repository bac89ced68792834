// The download's bounds with the WinHTTP client, against the node fixture
// under node.exe: a server that sends more than the size bound is cut off
// there, and one that stops sending fails at the stall limit; either way the
// file is gone. A download takes https only, and a check ends at its own
// time limit. All are chosen above the HTTP clients; this shows they hold
// for the Windows one too.
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/win32/update_server.h"
#include "sys/http_client.h"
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

// A plain http address, and an https one that redirects to http, are
// refused before any of the file arrives, with the check's text for the
// same address; a client that takes http gets the whole file from both.
TEST(Win32DownloadBound, DownloadsTakeHttpsOnly) {
    test::TempDir work;
    const auto root = work / "served";
    const auto downloads = work / "downloads";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(downloads);
    const std::string payload(200 * 1024, 'p');
    test::write_file(root / "update.zip", payload);
    test::write_file(root / "latest.json", R"({"version":"0.3.2","url":"u","signature":"s"})");
    test::ScopedEnv trust("SSL_CERT_FILE", sys::win32::to_utf8(test::test_authority().wstring()).c_str());
    test::UpdateServer server(root, work.path());
    const auto redirect_to = [&](const std::string& path) {
        std::string target = server.plain_url(path), out;
        for (char c : target) out += c == ':' ? std::string("%3A") : c == '/' ? std::string("%2F") : std::string(1, c);
        return server.url("/redirect/" + out);
    };

    UpdaterConfig config;
    config.pubkey = key_file();
    config.current_version = "0.3.1";
    config.platform = {"windows", "x86_64", "nsis"};
    struct Row {
        const char* what;
        std::string download;
        std::string manifest;  // "": no check the same way
    };
    const Row rows[] = {
        {"plain http", server.plain_url("/files/update.zip"), ""},
        {"https redirecting to http", redirect_to("/files/update.zip"), redirect_to("/files/latest.json")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        struct Body final : sys::HttpReceiver {
            bool on_response(long, std::optional<std::uint64_t>) override { return true; }
            bool on_chunk(std::string_view chunk) override {
                text.append(chunk);
                return true;
            }
            std::string text;
        } body;
        sys::HttpRequest plain;
        plain.url = row.download;
        auto status = sys::http_get(plain, body);
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_TRUE(body.text == payload);

        Release release;
        release.url = row.download;
        release.signature = signature_file(false);
        Counted progress;
        auto downloaded = download_update(config, release, {}, progress, downloads, nullptr);
        ASSERT_FALSE(downloaded.ok());
        EXPECT_TRUE(downloaded.error().starts_with("error sending request for url (" + row.download + "): "))
            << downloaded.error();
        EXPECT_EQ(progress.received, 0u);
        EXPECT_TRUE(std::filesystem::is_empty(downloads));
        if (!row.manifest.empty()) {
            config.endpoints = {row.manifest};
            auto checked = check_for_update(config, {}, nullptr);
            ASSERT_FALSE(checked.ok());
            const auto detail = [](const std::string& text) {
                const auto at = text.find("): ");
                return at == std::string::npos ? text : text.substr(at);
            };
            EXPECT_EQ(detail(downloaded.error()), detail(checked.error()));
        }
    }
}

// One byte every 100 ms never stalls; without a page timeout the check ends
// at its own limit all the same. A watchdog cancels after 20 s, so that a
// client without the limit fails here instead of waiting for ever.
TEST(Win32DownloadBound, ATricklingServerMeetsTheChecksOwnLimit) {
    test::TempDir work;
    const auto root = work / "served";
    std::filesystem::create_directories(root);
    test::write_file(root / "latest.json",
                     R"({"version":"0.3.2","url":"u","signature":"s"})" + std::string(1 << 20, ' '));
    test::ScopedEnv trust("SSL_CERT_FILE", sys::win32::to_utf8(test::test_authority().wstring()).c_str());
    test::UpdateServer server(root, work.path());

    UpdaterConfig config;
    config.pubkey = key_file();
    config.current_version = "0.3.1";
    config.platform = {"windows", "x86_64", "nsis"};
    config.stall_limit = std::chrono::seconds(5);
    config.check_time_limit = std::chrono::seconds(1);
    const std::string url = server.url("/trickle/100/latest.json");
    config.endpoints = {url};
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    auto outcome = check_for_update(config, {}, &cancel);
    done = true;
    watchdog.join();
    ASSERT_FALSE(outcome.ok()) << "the check ended with a manifest";
    EXPECT_TRUE(outcome.error().starts_with("error sending request for url (" + url + "): ")) << outcome.error();
    EXPECT_EQ(outcome.error().find("no data arrived"), std::string::npos) << outcome.error();
}

}  // namespace
}  // namespace fennic::update
