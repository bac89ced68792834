// The download's size bound with the WinHTTP client: a server that sends more
// than the bound (the node fixture under node.exe) is cut off there and the
// file is gone. The bound is kept above the HTTP clients; this shows it
// holds for the Windows one too.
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

}  // namespace
}  // namespace fennic::update
