// The bounds of a check and a download, which sit above the HTTP clients and
// so hold with each platform's: a server that sends more than the size bound
// is cut off there, one that stops sending fails at the stall limit, one that
// trickles meets the check's own time limit, and a download takes https
// only. Against the local HTTPS update server, with the signatures that the
// real minisign tool made when the tests were configured.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/base64.h"
#include "support/download_cleanup.h"
#include "support/local_update_server.h"
#include "support/temp_dir.h"
#include "sys/http_client.h"
#include "update/check.h"
#include "update/download.h"

namespace fennic::update {
namespace {

using test::base64_of;

// support/make_minisign_material.sh
std::string material(const char* name) {
    return test::read_file(std::filesystem::path(FENNIC_MINISIGN_MATERIAL) / name);
}

struct Progress final : DownloadProgress {
    void started(std::optional<std::uint64_t>) override { started_sent = true; }
    void chunk(std::uint64_t length) override { received += length; }
    void finished() override { finished_sent = true; }
    bool started_sent = false;
    std::uint64_t received = 0;
    bool finished_sent = false;
};

// Cancels after 20 s, so that a client without a bound fails its test
// instead of waiting for ever.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              for (int i = 0; i < 200 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
              cancel = true;
          }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }
    std::atomic<bool> cancel{false};

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class DownloadBoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(downloads);
        test::write_file(root / "update.zip", payload);
        test::write_file(root / "latest.json", R"({"version":"0.3.2","url":"u","signature":"s"})");
        server = std::make_unique<test::LocalUpdateServer>(root, dir.path());
        trust = std::make_unique<test::ScopedEnv>("SSL_CERT_FILE", server->authority().c_str());
        config.pubkey = base64_of(material("release.pub"));
        config.current_version = "0.3.1";
    }

    Release release_for(const std::string& url, bool legacy = false) const {
        Release release;
        release.url = url;
        release.signature = legacy ? legacy_signature : signature;
        return release;
    }

    bool downloads_empty() const { return std::filesystem::is_empty(downloads); }

    test::TempDir dir;
    std::filesystem::path root = dir / "served";
    std::filesystem::path downloads = dir / "downloads";
    const std::string payload = material("update.zip");
    const std::string signature = base64_of(material("release.minisig"));
    const std::string legacy_signature = base64_of(material("release-legacy.minisig"));
    std::unique_ptr<test::LocalUpdateServer> server;
    std::unique_ptr<test::ScopedEnv> trust;
    UpdaterConfig config;
};

// Far more than the bound, with or without a Content-Length, whichever form
// the signature has: the transfer stops there and the file is gone. A file
// of exactly the bound is still taken.
TEST_F(DownloadBoundTest, DownloadsStopAtTheSizeBound) {
    test::write_file(root / "big.zip", std::string(3 << 20, 'b'));
    config.max_download_bytes = 1 << 20;
    struct Row {
        const char* path;
        bool legacy;
    };
    const Row rows[] = {
        {"/stream/67108864", false},        {"/stream/67108864", true},
        {"/stream/67108864/length", false}, {"/stream/67108864/length", true},
        {"/files/big.zip", true},
    };
    const auto check_cut_off = [&](const Row& row) {
        Progress progress;
        auto downloaded = download_update(config, release_for(server->url(row.path), row.legacy), {}, progress,
                                          downloads, nullptr);
        EXPECT_LE(progress.received, config.max_download_bytes);
        EXPECT_FALSE(progress.finished_sent);
        {
            const test::DownloadCleanup cleanup(downloaded);
            ASSERT_FALSE(downloaded.ok()) << "downloaded " << downloaded->file;
            EXPECT_EQ(downloaded.error(), "Download stopped: the file is larger than the limit of 1048576 bytes");
        }
        EXPECT_TRUE(downloads_empty());
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + (row.legacy ? ", legacy" : ", prehashed"));
        check_cut_off(row);
    }
    config.max_download_bytes = payload.size();
    const auto check_exact = [&](bool legacy) {
        Progress progress;
        auto exact = download_update(config, release_for(server->url("/files/update.zip"), legacy), {}, progress,
                                     downloads, nullptr);
        const test::DownloadCleanup cleanup(exact);
        ASSERT_TRUE(exact.ok()) << exact.error();
        EXPECT_EQ(exact->size, payload.size());
    };
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "exactly the bound, legacy" : "exactly the bound, prehashed");
        check_exact(legacy);
    }
}

// Head and half the body, then silence on an open connection: the check and
// the download fail once the stall limit has passed without a byte, also
// when the page's timeout is longer, and the download leaves no file.
TEST_F(DownloadBoundTest, StalledTransfersFailAtTheStallLimit) {
    config.stall_limit = std::chrono::milliseconds(700);
    struct Row {
        const char* what;
        bool download;
        std::optional<std::chrono::milliseconds> page_timeout;
    };
    const Row rows[] = {
        {"check", false, std::nullopt},
        {"check with a longer page timeout", false, std::chrono::milliseconds(60000)},
        {"download", true, std::nullopt},
        {"download with a longer page timeout", true, std::chrono::milliseconds(60000)},
    };
    const auto check_row = [&](const Row& row) {
        const std::string url = server->url(row.download ? "/stall/update.zip" : "/stall/latest.json");
        Watchdog watchdog;
        Progress progress;
        std::string error;
        if (row.download) {
            RequestOptions options;
            options.timeout = row.page_timeout;
            auto downloaded = download_update(config, release_for(url), options, progress, downloads, &watchdog.cancel);
            const test::DownloadCleanup cleanup(downloaded);
            EXPECT_GT(progress.received, 0u) << "half the file comes before the stall";
            ASSERT_FALSE(downloaded.ok()) << "downloaded " << downloaded->file;
            error = downloaded.error();
        } else {
            config.endpoints = {url};
            CheckOptions options;
            options.request.timeout = row.page_timeout;
            auto checked = check_for_update(config, options, &watchdog.cancel);
            ASSERT_FALSE(checked.ok()) << "the check ended with a manifest";
            error = checked.error();
        }
        EXPECT_EQ(error, "error sending request for url (" + url + "): no data arrived from the server for 700 ms");
        EXPECT_FALSE(progress.finished_sent);
        EXPECT_TRUE(downloads_empty());
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        check_row(row);
    }
}

// One byte of the manifest every 100 ms never stalls; without a timeout from
// the page the check still ends, at its own limit, with the transport's
// timeout, and is not tried again.
TEST_F(DownloadBoundTest, ATricklingServerMeetsTheChecksOwnLimit) {
    test::write_file(root / "latest.json",
                     R"({"version":"0.3.2","url":"u","signature":"s"})" + std::string(1 << 20, ' '));
    config.stall_limit = std::chrono::seconds(5);
    config.check_time_limit = std::chrono::seconds(1);
    const std::string url = server->url("/trickle/100/latest.json");
    config.endpoints = {url};
    Watchdog watchdog;
    auto outcome = check_for_update(config, {}, &watchdog.cancel);
    // Ended by the check's limit, not by the watchdog nor at the stall
    // limit; the timeout's own words are the platform client's.
    EXPECT_FALSE(watchdog.cancel);
    ASSERT_FALSE(outcome.ok()) << "the check ended with a manifest";
    EXPECT_TRUE(outcome.error().starts_with("error sending request for url (" + url + "): ")) << outcome.error();
    EXPECT_EQ(outcome.error().find("no data arrived"), std::string::npos) << outcome.error();
    std::istringstream log(test::read_file(server->request_log()));
    int requests = 0;
    for (std::string line; std::getline(log, line);) requests += line.empty() ? 0 : 1;
    EXPECT_EQ(requests, 1);
}

// The file comes over https only, as the manifest does: a plain http
// address, or an https one that redirects to http, is refused before any of
// the file arrives, with the text the check gives for the same address, and
// leaves nothing; a client that takes http gets the whole file both ways. A
// file address, given or redirected to, is refused the same way.
// The same server's https address still gives the file.
TEST_F(DownloadBoundTest, DownloadsTakeHttpsOnly) {
    const auto redirect_to = [&](const std::string& url) {
        std::string out;
        for (char c : url) out += c == ':' ? "%3A" : c == '/' ? "%2F" : std::string(1, c);
        return server->url("/redirect/" + out);
    };
    const auto file_url = [&](const char* name) {
        const std::string path = std::filesystem::absolute(root / name).generic_string();
        return (path.starts_with("/") ? "file://" : "file:///") + path;
    };
    struct Row {
        const char* what;
        std::string download;
        std::string manifest;  // "": no check the same way
        bool plain_client_fetches;
    };
    const Row rows[] = {
        {"plain http", server->plain_url("/files/update.zip"), "", true},
        {"https redirecting to http", redirect_to(server->plain_url("/files/update.zip")),
         redirect_to(server->plain_url("/files/latest.json")), true},
        // No HTTP client here reads files, with https or without.
        {"a file address", file_url("update.zip"), "", false},
        {"https redirecting to a file address", redirect_to(file_url("update.zip")),
         redirect_to(file_url("latest.json")), false},
    };
    const auto check_row = [&](const Row& row) {
        if (row.plain_client_fetches) {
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
            EXPECT_EQ(*status, 200);
            EXPECT_TRUE(body.text == payload);
        }

        Progress progress;
        auto downloaded = download_update(config, release_for(row.download), {}, progress, downloads, nullptr);
        EXPECT_FALSE(progress.started_sent);
        EXPECT_EQ(progress.received, 0u);
        {
            const test::DownloadCleanup cleanup(downloaded);
            ASSERT_FALSE(downloaded.ok()) << "downloaded without https: " << downloaded->file;
            EXPECT_TRUE(downloaded.error().starts_with("error sending request for url (" + row.download + "): "))
                << downloaded.error();
        }
        EXPECT_TRUE(downloads_empty());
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
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        check_row(row);
    }
    Progress progress;
    auto secure = download_update(config, release_for(server->url("/files/update.zip")), {}, progress, downloads,
                                  nullptr);
    const test::DownloadCleanup cleanup(secure);
    ASSERT_TRUE(secure.ok()) << secure.error();
    EXPECT_EQ(test::read_file(secure->file), payload);
}

}  // namespace
}  // namespace fennic::update
