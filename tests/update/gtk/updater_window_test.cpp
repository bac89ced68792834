// The update client's commands from a page in a real WebKitGTK view, against
// the local HTTPS update server: results, channel messages in order, other
// calls answered while a download waits, timeouts that bound nothing
// refused, handles dropped with the page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <utility>

#include "support/linux/https_server.h"
#include "support/linux/minisign_tool.h"
#include "support/temp_dir.h"
#include "support/gtk/window_run.h"
#include "update/updater_extension.h"

namespace fennic::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(UpdaterWindow, CheckAndDownloadFromAPage) {
    if (!test::in_own_display_run()) return;

    test::TempDir dir;
    const auto root = dir / "served";
    const auto work = dir / "work";
    const auto tmp = dir / "tmp";
    for (const auto& p : {root, work, tmp}) fs::create_directories(p);
    const auto key = test::make_minisign_key(work, "release");
    const auto other = test::make_minisign_key(work, "other");
    // 2097155 bytes: the odd 3 keep the size from being a multiple of a round buffer size, so a
    // lost short last chunk would show in the sum below.
    std::string payload(2 * 1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    test::write_file(root / "update.zip", payload);
    const auto good = test::minisign_signature(key, root / "update.zip");
    // A well-formed signature of the same file by another key, so the refusal can only come from
    // the key, not from damaged content.
    const auto bad = test::minisign_signature(other, root / "update.zip");

    test::HttpsServer server(root, work);
    // The manifest holds the server's own URLs, so the server has to exist first. There is no
    // linux-x86_64-zip entry: the check has to fall back to linux-x86_64.
    const json manifest = {
        {"version", "v0.3.2"},
        {"notes", "Fixes"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", server.url("/slow/1500/update.zip")}, {"signature", good}}},
          {"other-key", {{"url", server.url("/files/update.zip")}, {"signature", bad}}}}}};
    test::write_file(root / "latest.json", manifest.dump());
    // Both variables must be set before the page runs: the first makes the local server's
    // certificate verifiable, the second sends temporary files to a folder this test can list
    // afterwards.
    test::ScopedEnv ca("SSL_CERT_FILE", server.certificates().ca.c_str());
    test::ScopedEnv temp("TMPDIR", tmp.c_str());

    UpdaterConfig config;
    config.endpoints = {server.url("/files/latest.json")};
    config.pubkey = key.public_base64;
    config.current_version = "0.3.1";
    config.platform = {"linux", "x86_64", "zip"};
    int ends = 0;
    UpdaterHooks hooks;
    // Counts requests to end the process instead of obeying them, which would end the test itself.
    hooks.end_process = [&ends](int) { ++ends; };

    test::WindowRun window_run;
    // The handler takes no call itself, leaving the commands to the extension. The run is over
    // once the page reports updater-done, and every check below reads the reports collected until
    // then.
    auto found = window_run.run([](shell::App&, shell::Call&) { return false; }, {{"main", "/pages/updater.html"}},
                                [](const auto& reports) { return reports.count("updater-done") != 0; },
                                {updater_extension([config] { return config; }, hooks)});
    ASSERT_EQ(found.count("error"), 0u) << found["error"].dump();

    // The manifest does hold linux-x86_64, so this error also shows that a target named by the
    // page does not fall back to it.
    EXPECT_EQ(found["check-unknown-target"]["error"],
              "the platform `no-such-key` was not found in the response `platforms` object");
    const auto& check = found["check"]["value"];
    EXPECT_EQ(check["currentVersion"], "0.3.1");
    // The manifest says v0.3.2; the leading v is dropped here but stays in rawJson.
    EXPECT_EQ(check["version"], "0.3.2");
    EXPECT_EQ(check["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(check["body"], "Fixes");
    // JSON objects compare equal whatever the order of their members, so the order needs the text
    // search below.
    EXPECT_EQ(check["rawJson"], manifest);
    // Members in their order, as the page received them; rawJson keeps the
    // served order (here sorted, as nlohmann wrote the file).
    const auto log = test::read_file(window_run.log());
    // The rid is only known from the run, so it is taken from the report. The text stops where
    // platforms opens, before the URLs and signatures.
    EXPECT_NE(log.find(R"("value":{"rid":)" + check["rid"].dump() +
                       R"(,"currentVersion":"0.3.1","version":"0.3.2","date":"2026-12-01T10:00:00Z","body":"Fixes","rawJson":{"notes":"Fixes","platforms":{")"),
              std::string::npos)
        << test::read_file(window_run.log()).substr(0, 2000);

    // Refused before any request: libcurl would have read 0 as no limit.
    const auto& timeouts = found["non-positive-timeouts"]["value"];
    for (const auto& [name, command] :
         {std::pair{"check-0", "check"}, std::pair{"check-negative", "check"}, std::pair{"download-0", "download"}}) {
        const std::string error = std::string("invalid argument `timeout` of command `plugin:updater|") + command +
                                  "`: expected more than 0 milliseconds";
        EXPECT_EQ(timeouts[name], (json{{"ok", false}, {"error", error}})) << name;
    }

    const auto& download = found["download"]["value"];
    ASSERT_TRUE(download["ok"].get<bool>()) << download.dump();
    EXPECT_TRUE(download["versionFirst"].get<bool>()) << "the page waited for the download to answer another call";
    const auto& messages = download["messages"];
    // Started, at least one Progress and Finished; this also keeps front and back from being
    // called on an empty array.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), (json{{"event", "Started"}, {"data", {{"contentLength", payload.size()}}}}));
    EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
    std::uint64_t total = 0;
    // The number of chunks is left open; only their sum must match the payload. Writing i + 1 <
    // size skips the last message without subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        ASSERT_EQ(messages[i]["event"], "Progress") << i;
        total += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(total, payload.size());

    const auto& other_key = found["download-other-key"]["value"];
    EXPECT_EQ(other_key["error"], "The signature was created with a different key than the one provided");
    // Finished marks the end of the transfer, not acceptance: it is sent even though the signature
    // is then refused.
    EXPECT_EQ(other_key["messages"].back(), (json{{"event", "Finished"}}));

    // A dropped handle is refused before anything starts, so not even Started reaches the channel.
    EXPECT_EQ(found["download-dropped"]["value"]["error"],
              "resource id " + check["rid"].dump() + " is not a found update");
    EXPECT_TRUE(found["download-dropped"]["value"]["messages"].empty());

    // The page's headers reached the server with the check.
    EXPECT_NE(test::read_file(server.request_log()).find(R"("X-Test","yes")"), std::string::npos);
    // The verified download went with the page; the failed one never stayed.
    for (const auto& entry : fs::directory_iterator(tmp)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("fennic-update-")) << entry.path();
    }
    // Checking and downloading alone must not end the program.
    EXPECT_EQ(ends, 0);
}

}  // namespace
}  // namespace fennic::update
