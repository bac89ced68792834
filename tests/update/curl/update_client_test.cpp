// The update client's check and download against a real local HTTPS server
// with a certificate authority made for the test; signatures by the real
// minisign tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "support/download_cleanup.h"
#include "support/linux/https_server.h"
#include "support/linux/minisign_tool.h"
#include "support/linux/private_memory_peak.h"
#include "support/temp_dir.h"
#include "update/check.h"
#include "update/download.h"

namespace fennic::update {
namespace {

using nlohmann::json;

// Keeps the progress callbacks as JSON objects in the order they came, so a test can compare both
// the sequence and the values. Nothing is merged or dropped: two chunks give two "Progress"
// entries.
struct RecordedProgress final : DownloadProgress {
    void started(std::optional<std::uint64_t> length) override {
        // A length the server did not announce is stored as null and not left out, so a chunked
        // download can be told from one with a Content-Length.
        events.push_back({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
    }
    void chunk(std::uint64_t length) override {
        events.push_back({{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
    }
    void finished() override { events.push_back({{"event", "Finished"}}); }
    std::vector<json> events;
};

// Each test gets its own folders, keys, payload and running server. A test puts files under
// `root`, builds a `Release` or sets `config.endpoints` with an address from `server->url()`,
// calls the client, then looks at the result, the recorded events, `downloads` or the server's
// request log.
class UpdateClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders come first: the keys are written into `work`, the payload into `root`, and
        // the server is started on both.
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(downloads);
        key = test::make_minisign_key(work, "release");
        // A second valid key, so that a sound signature by the wrong signer can be tried as well
        // as a damaged one.
        other_key = test::make_minisign_key(work, "other");
        // 3145745 bytes: the odd 17 keep the size off any block boundary, so a short last chunk
        // has to be handled too.
        payload.resize(3 * 1024 * 1024 + 17);
        // The low byte of i * 131 repeats every 256 bytes; the xor with i >> 9 changes it every
        // 512. Byte 0 is 0 and byte 512 is 1, so a lost or swapped block makes the comparison with
        // `payload` fail, which a constant filling would not show.
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 131) ^ (i >> 9));
        test::write_file(root / "update.zip", payload);
        test::write_file(root / "empty.zip", "");
        server = std::make_unique<test::HttpsServer>(root, work);
        // Has to follow the server, whose certificates it points to. From here on the client
        // accepts the test's authority.
        ca = std::make_unique<test::ScopedEnv>("SSL_CERT_FILE", server->certificates().ca.c_str());
        config.pubkey = key.public_base64;
        config.current_version = "0.3.1";
        // These three give the platform names looked up in a manifest, "linux-x86_64-zip" before
        // "linux-x86_64", and the values for the placeholders in an endpoint.
        config.platform = {"linux", "x86_64", "zip"};
    }

    // The file can be written while the server runs; a test then reaches it as /files/ plus
    // `name`.
    void serve_manifest(const std::string& name, const json& manifest) {
        test::write_file(root / name, manifest.dump());
    }

    // Each request the server saw, as {path, headers as name → value}.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> requests() const {
        // The log is read from its start on each call, one JSON object per line, so the result
        // holds the requests of the whole test so far and not just those since the last call.
        std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> out;
        std::istringstream lines(test::read_file(server->request_log()));
        for (std::string line; std::getline(lines, line);) {
            const auto r = json::parse(line);
            std::vector<std::pair<std::string, std::string>> headers;
            // The log holds headers as one flat list, name and value in turn: four elements give
            // pairs at i = 0 and i = 2. A list keeps repeated headers, which a map would merge.
            // The bound i + 1 leaves out a name without a value.
            for (std::size_t i = 0; i + 1 < r["headers"].size(); i += 2) {
                headers.emplace_back(r["headers"][i], r["headers"][i + 1]);
            }
            out.emplace_back(r["path"], headers);
        }
        return out;
    }

    // The version stays as `Release` constructs it; a test whose signature comment names a version
    // must set it, as the one on signed files and versions does.
    Release release_for(const std::string& path, const std::string& signature) {
        Release r;
        r.url = server->url(path);
        r.signature = signature;
        return r;
    }

    // Looks at direct entries only, so an empty folder left behind counts as a leftover just as a
    // file does.
    bool downloads_empty() const { return std::filesystem::is_empty(downloads); }

    // Declared before the paths because their initializers use it, and members are built in this
    // order. Destruction runs backwards, so the environment setting and the server go before the
    // folder they depend on.
    test::TempDir dir;
    std::filesystem::path root = dir / "served";
    std::filesystem::path work = dir / "work";
    std::filesystem::path downloads = dir / "downloads";
    test::MinisignKey key;
    test::MinisignKey other_key;
    std::string payload;
    std::unique_ptr<test::HttpsServer> server;
    std::unique_ptr<test::ScopedEnv> ca;
    UpdaterConfig config;
};

// Each row is one check against version 0.3.1. Success without an update, success with one and
// failure are three separate outcomes, so a row with both pointers null still demands an `ok()`
// result.
TEST_F(UpdateClientTest, CheckOutcomes) {
    serve_manifest("newer.json", {{"version", "v0.3.2"}, {"notes", "Fixes"}, {"pub_date", "2026-12-01T10:00:00Z"},
                                  {"platforms", {{"linux-x86_64", {{"url", "u"}, {"signature", "s"}}}}}});
    // This form has the address and signature at the top level, without `platforms`, while
    // newer.json names them per platform; both must be understood.
    serve_manifest("same.json", {{"version", "0.3.1"}, {"url", "u"}, {"signature", "s"}});
    serve_manifest("older.json", {{"version", "0.3.0"}, {"url", "u"}, {"signature", "s"}});
    // The name is what the placeholder row must expand to: {{target}} gives linux, {{arch}} x86_64
    // and {{bundle_type}} zip. In that row the first placeholder is percent-encoded, the others
    // are not.
    serve_manifest("linux-x86_64-zip.json", {{"version", "1.0.0"}, {"url", "u"}, {"signature", "s"}});
    serve_manifest("windows-only.json",
                   {{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}});
    struct Row {
        std::string endpoint;
        bool allow_downgrades;
        const char* version;  // nullptr: no update
        const char* error;    // nullptr: no error
    };
    // same.json appears with downgrades allowed as well, since allowing an older version must not
    // turn an equal one into an update. Status 204 is a plain "no update", while 404, 500 and a
    // body that is not JSON give the same error.
    const Row rows[] = {
        {server->url("/files/newer.json"), false, "0.3.2", nullptr},
        {server->url("/files/same.json"), false, nullptr, nullptr},
        {server->url("/files/older.json"), false, nullptr, nullptr},
        {server->url("/files/older.json"), true, "0.3.0", nullptr},
        {server->url("/files/same.json"), true, nullptr, nullptr},
        {server->url("/files/%7B%7Btarget%7D%7D-{{arch}}-{{bundle_type}}.json"), false, "1.0.0", nullptr},
        {server->url("/status/204"), false, nullptr, nullptr},
        {server->url("/status/404"), false, nullptr, "Could not fetch a valid release JSON from the remote"},
        {server->url("/status/500"), false, nullptr, "Could not fetch a valid release JSON from the remote"},
        {server->url("/files/update.zip"), false, nullptr, "Could not fetch a valid release JSON from the remote"},
        {server->url("/files/windows-only.json"), false, nullptr,
         "None of the fallback platforms `[\"linux-x86_64-zip\", \"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
        {"http://127.0.0.1:9/latest.json", false, nullptr,
         "The configured updater endpoint must use a secure protocol like `https`."},
    };
    // A failing row is reported and the next one still runs.
    const auto check_row = [&](const Row& row) {
        config.endpoints = {row.endpoint};
        CheckOptions options;
        options.allow_downgrades = row.allow_downgrades;
        auto outcome = check_for_update(config, options, nullptr);
        if (row.error != nullptr) {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error(), row.error);
            return;
        }
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        // Fatal on purpose: the next step dereferences the optional, which may only be done when
        // it holds a value.
        ASSERT_EQ(outcome->has_value(), row.version != nullptr);
        if (row.version != nullptr) {
            // The leading "v" of a manifest version is gone here: "v0.3.2" is compared as "0.3.2".
            EXPECT_EQ((*outcome)->version.text(), row.version);
        }
    };
    for (const auto& row : rows) {
        // The suffix tells apart the rows that share an endpoint, such as the two for older.json.
        SCOPED_TRACE(row.endpoint + (row.allow_downgrades ? ", downgrades allowed" : ""));
        check_row(row);
    }
    // The plain http endpoint was refused before any request.
    for (const auto& [path, headers] : requests()) EXPECT_NE(path, "/latest.json");
}

TEST_F(UpdateClientTest, CheckRequestHeaders) {
    serve_manifest("latest.json", {{"version", "0.3.2"}, {"url", "u"}, {"signature", "s"}});
    config.endpoints = {server->url("/files/latest.json")};
    CheckOptions plain;
    plain.request.headers = {{"X-Channel", "beta"}};
    ASSERT_TRUE(check_for_update(config, plain, nullptr).ok());
    CheckOptions own_accept;
    // The odd capitals check that a caller's header replaces the default "accept" whatever its
    // case, and is not sent beside it.
    own_accept.request.headers = {{"aCCept", "text/plain"}};
    ASSERT_TRUE(check_for_update(config, own_accept, nullptr).ok());

    const auto seen = requests();
    // One request for each check, in the order of the calls. It is fatal because both entries are
    // indexed below.
    ASSERT_EQ(seen.size(), 2u);
    // Returns every value sent under the name, so comparing with a list of one element also proves
    // that the header was not sent twice.
    const auto values = [](const auto& headers, const std::string& lower_name) {
        std::vector<std::string> out;
        for (const auto& [name, value] : headers) {
            std::string n = name;
            // `std::tolower` is undefined for negative values other than EOF, which a plain char
            // may hold, hence the cast through unsigned char.
            for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (n == lower_name) out.push_back(value);
        }
        return out;
    };
    EXPECT_EQ(values(seen[0].second, "accept"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(values(seen[0].second, "x-channel"), std::vector<std::string>{"beta"});
    // The number is `config.current_version`, not the version the manifest offers.
    EXPECT_EQ(values(seen[0].second, "user-agent"), std::vector<std::string>{"fennic-updater/0.3.1"});
    EXPECT_EQ(values(seen[1].second, "accept"), std::vector<std::string>{"text/plain"});
}

TEST_F(UpdateClientTest, SlowServerMeetsThePagesTimeout) {
    serve_manifest("latest.json", {{"version", "0.3.2"}, {"url", "u"}, {"signature", "s"}});
    config.endpoints = {server->url("/slow/4000/latest.json")};
    CheckOptions options;
    // Must stay well below the delay of the /slow address, or the answer could arrive before the
    // timeout.
    options.request.timeout = std::chrono::milliseconds(300);
    auto outcome = check_for_update(config, options, nullptr);
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find("error sending request"), std::string::npos) << outcome.error();
    // Without a timeout the same server gives the update.
    options.request.timeout.reset();
    auto patient = check_for_update(config, options, nullptr);
    ASSERT_TRUE(patient.ok()) << patient.error();
    EXPECT_TRUE(patient->has_value());
}

TEST_F(UpdateClientTest, CertificatesAreCheckedAgainstTheTrustedAuthorities) {
    serve_manifest("latest.json", {{"version", "0.3.2"}, {"url", "u"}, {"signature", "s"}});
    config.endpoints = {server->url("/files/latest.json")};
    // The machine's own authorities do not know the test's.
    test::ScopedEnv system_store("SSL_CERT_FILE", nullptr);
    auto outcome = check_for_update(config, {}, nullptr);
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find("error sending request"), std::string::npos) << outcome.error();
    // The connection fails during the TLS handshake, before an HTTP request is sent, so the server
    // has nothing to log.
    EXPECT_TRUE(requests().empty());
}

TEST_F(UpdateClientTest, DownloadEventsFileAndVerification) {
    // One signature serves both rows: the two addresses deliver the same bytes under the same file
    // name, and differ in whether the length is announced.
    const std::string signature = test::minisign_signature(key, root / "update.zip");
    struct Row {
        const char* path;
        bool content_length;
    };
    const auto check_row = [&](const Row& row) {
        RecordedProgress progress;
        auto downloaded =
            download_update(config, release_for(row.path, signature), {}, progress, downloads, nullptr);
        // Made before the assertions, because a failing ASSERT returns from the lambda at once and
        // the downloaded files must still be cleared away.
        const test::DownloadCleanup cleanup(downloaded);
        ASSERT_TRUE(downloaded.ok()) << downloaded.error();
        EXPECT_EQ(test::read_file(downloaded->file), payload);
        EXPECT_EQ(downloaded->size, payload.size());
        // The word `struct` is needed, since the function `stat` hides the type of the same name.
        struct stat folder {}, file {};
        ASSERT_EQ(::stat(downloaded->folder.c_str(), &folder), 0);
        ASSERT_EQ(::stat(downloaded->file.c_str(), &file), 0);
        // The mask drops the file type bits. The folder and the file must be open to their owner
        // alone, with nothing for group or others.
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(file.st_mode & 0777, 0600u);

        // Started, at least one Progress and Finished. This also makes `front()` and `back()`
        // below valid.
        ASSERT_GE(progress.events.size(), 3u);
        // The extra parentheses keep the preprocessor from splitting the braces at their commas
        // into further macro arguments.
        EXPECT_EQ(progress.events.front(),
                  (json{{"event", "Started"},
                        {"data", {{"contentLength", row.content_length ? json(payload.size()) : json(nullptr)}}}}));
        EXPECT_EQ(progress.events.back(), (json{{"event", "Finished"}}));
        std::uint64_t total = 0;
        // Skips the first and the last event. How the body is cut into chunks is left open; only
        // the sum has to equal the payload.
        for (std::size_t i = 1; i + 1 < progress.events.size(); ++i) {
            ASSERT_EQ(progress.events[i]["event"], "Progress");
            total += progress.events[i]["data"]["chunkLength"].get<std::uint64_t>();
        }
        EXPECT_EQ(total, payload.size());
    };
    for (const Row& row : {Row{"/files/update.zip", true}, Row{"/chunked/update.zip", false}}) {
        SCOPED_TRACE(row.path);
        check_row(row);
    }
}

// A file that verifies under the release key but was signed as another
// file or another version (an old release, another app under the same key)
// is not the announced update: it is refused after "Finished" and leaves no
// file. Signatures by the real minisign tool, with the release command's
// comment or minisign's own.
TEST_F(UpdateClientTest, DownloadsAreBoundToTheSignedFileAndVersion) {
    // The same bytes under three names, so a refusal can come only from the name or version in the
    // signature's comment and not from the content.
    test::write_file(root / "Fennic_9.9.9.zip", payload);
    test::write_file(root / "Fennic 9.9.9.zip", payload);
    test::write_file(root / "blob-7f3a.bin", payload);
    struct Row {
        const char* what;
        std::filesystem::path file;
        std::string path;
        const char* comment;  // "": minisign's own
        bool legacy;
        const char* error;  // nullptr: installed
    };
    // Two rows have both the file and the version wrong. The one whose comment starts with `file:`
    // expects the file error, the one starting with `version:` the version error, so the order
    // within the comment decides which is reported.
    const Row rows[] = {
        {"the release command's comment", root / "Fennic_9.9.9.zip", "/files/Fennic_9.9.9.zip",
         "file:Fennic_9.9.9.zip version:9.9.9", false, nullptr},
        {"minisign's own comment, percent-encoded address", root / "Fennic 9.9.9.zip", "/files/Fennic%209.9.9.zip",
         "", false, nullptr},
        {"another app's old file", root / "Fennic_9.9.9.zip", "/files/Fennic_9.9.9.zip",
         "file:Other_0.0.1.zip version:0.0.1", false,
         "the update's signature is for the file `Other_0.0.1.zip`, not for the downloaded `Fennic_9.9.9.zip`"},
        {"another app's old file, legacy signature", root / "Fennic_9.9.9.zip", "/files/Fennic_9.9.9.zip",
         "version:0.0.1 file:Other_0.0.1.zip", true,
         "the update's signature is for version `0.0.1`, not for the offered `9.9.9`"},
        {"an old version of the same file name", root / "Fennic_9.9.9.zip", "/chunked/Fennic_9.9.9.zip",
         "file:Fennic_9.9.9.zip version:0.0.1", false,
         "the update's signature is for version `0.0.1`, not for the offered `9.9.9`"},
        {"minisign's own comment for another name", root / "Fennic 9.9.9.zip", "/files/Fennic_9.9.9.zip", "",
         false, "the update's signature is for the file `Fennic 9.9.9.zip`, not for the downloaded `Fennic_9.9.9.zip`"},
        // The name is the manifest's, not that of the place a redirect
        // leads to (a mirror or a store with names of its own).
        {"signed as the manifest names it, fetched through a redirect", root / "Fennic_9.9.9.zip",
         "/redirect/%2Ffiles%2Fblob-7f3a.bin/Fennic_9.9.9.zip", "file:Fennic_9.9.9.zip version:9.9.9", false,
         nullptr},
        {"signed as the redirect's target names it", root / "blob-7f3a.bin",
         "/redirect/%2Ffiles%2Fblob-7f3a.bin/Fennic_9.9.9.zip", "file:blob-7f3a.bin version:9.9.9", false,
         "the update's signature is for the file `blob-7f3a.bin`, not for the downloaded `Fennic_9.9.9.zip`"},
    };
    auto version = parse_version("v9.9.9");
    ASSERT_TRUE(version.ok());
    const auto check_row = [&](const Row& row) {
        Release release = release_for(row.path, test::minisign_signature(key, row.file, row.legacy, row.comment));
        // The offered version that a `version:` field is compared with. It was parsed from
        // "v9.9.9" and appears in the errors as `9.9.9`.
        release.version = *version;
        RecordedProgress progress;
        auto downloaded = download_update(config, release, {}, progress, downloads, nullptr);
        const test::DownloadCleanup cleanup(downloaded);
        if (row.error == nullptr) {
            ASSERT_TRUE(downloaded.ok()) << downloaded.error();
            EXPECT_EQ(test::read_file(downloaded->file), payload);
            return;
        }
        ASSERT_FALSE(downloaded.ok()) << "downloaded " << downloaded->file;
        EXPECT_EQ(downloaded.error(), row.error);
        ASSERT_FALSE(progress.events.empty());
        EXPECT_EQ(progress.events.back(), (json{{"event", "Finished"}}));
        EXPECT_TRUE(downloads_empty());
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        check_row(row);
    }
}

TEST_F(UpdateClientTest, EmptyBodyGivesFinishedAlone) {
    // The address ends in /empty while the signed file is empty.zip. The comment therefore names
    // `empty`; minisign's own would name empty.zip and be refused as another file.
    const std::string signature = test::minisign_signature(key, root / "empty.zip", false, "timestamp:1 file:empty");
    RecordedProgress progress;
    auto downloaded = download_update(config, release_for("/empty", signature), {}, progress, downloads, nullptr);
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    // With no byte received there is no "Started" either, so a listener cannot count on getting
    // one before "Finished".
    EXPECT_EQ(progress.events, (std::vector<json>{{{"event", "Finished"}}}));
    EXPECT_EQ(downloaded->size, 0u);
}

TEST_F(UpdateClientTest, FailedDownloadsLeaveNothing) {
    const std::string signature = test::minisign_signature(key, root / "update.zip");
    const std::string other_signature = test::minisign_signature(other_key, root / "update.zip");
    struct Row {
        const char* what;
        std::string path;
        std::string signature;
        std::string pubkey;
        const char* error;  // nullptr: a transport or key message of our own
        bool finished;      // whether "Finished" was sent before the failure
        bool bad_key = false;
    };
    // Only the row with another key expects "Finished": its whole file arrives and the signature
    // is judged afterwards. The others fail before or during the transfer.
    const Row rows[] = {
        {"another key", "/files/update.zip", other_signature, key.public_base64,
         "The signature was created with a different key than the one provided", true},
        {"status 404", "/status/404", signature, key.public_base64, "Download request failed with status: 404", false},
        {"missing file", "/files/none.zip", signature, key.public_base64, "Download request failed with status: 404",
         false},
        {"connection cut halfway", "/drop/update.zip", signature, key.public_base64, nullptr, false},
        {"no configured key", "/files/update.zip", signature, "", nullptr, false, true},
        {"configured key unusable", "/files/update.zip", signature, "dW50cnVzdGVkIGNvbW1lbnQ6IHgK", nullptr, false,
         true},
    };
    const auto check_row = [&](const Row& row) {
        // Set in each row, so that the unusable key of one row does not carry over to the next.
        config.pubkey = row.pubkey;
        RecordedProgress progress;
        auto downloaded =
            download_update(config, release_for(row.path, row.signature), {}, progress, downloads, nullptr);
        const test::DownloadCleanup cleanup(downloaded);
        // The streamed text is evaluated only when the assertion fails, that is when there is a
        // value, so `downloaded->file` is not touched on an error.
        ASSERT_FALSE(downloaded.ok()) << "downloaded " << downloaded->file;
        if (row.error != nullptr) {
            EXPECT_EQ(downloaded.error(), row.error);
        }
        if (row.bad_key) {
            EXPECT_TRUE(downloaded.error().starts_with("the configured update public key cannot be used: "))
                << downloaded.error();
        }
        // The emptiness test comes first because `back()` on an empty vector is undefined, and a
        // row may fail without a single event.
        const bool finished = !progress.events.empty() && progress.events.back() == json{{"event", "Finished"}};
        EXPECT_EQ(finished, row.finished);
        EXPECT_TRUE(downloads_empty());
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        check_row(row);
    }
}

// A server that sends far more than the size bound, whichever form the
// signature has (download_bound_test.cpp has the rest of the bound): memory
// stays flat meanwhile, where reading the whole download for a legacy
// signature would take 64 MiB and more.
TEST_F(UpdateClientTest, MemoryStaysFlatUpToTheSizeBound) {
    // 1048576 bytes, the number in the expected error. The streams are 67108864 bytes, 64 times as
    // much.
    config.max_download_bytes = 1 << 20;
    // Neither signature belongs to the streamed bytes. That does not matter, as the transfer is
    // cut off before a signature could be checked.
    const std::string prehashed = test::minisign_signature(key, root / "update.zip");
    const std::string legacy = test::minisign_signature(key, root / "update.zip", true);
    const auto check_row = [&](const char* path, const std::string& signature) {
        RecordedProgress progress;
        test::PrivateMemoryPeak memory;
        auto downloaded = download_update(config, release_for(path, signature), {}, progress, downloads, nullptr);
        // Read straight after the download, so that what the assertions and messages allocate is
        // not counted.
        const auto growth = memory.growth_kib();
        const test::DownloadCleanup cleanup(downloaded);
        // 16 MiB leaves room for the HTTP and TLS libraries' buffers, yet is far below the 64 MiB
        // that holding the stream would take.
        EXPECT_LT(growth, 16 * 1024) << "KiB of private memory while downloading";
        ASSERT_FALSE(downloaded.ok()) << "downloaded " << downloaded->file;
        EXPECT_EQ(downloaded.error(), "Download stopped: the file is larger than the limit of 1048576 bytes");
    };
    for (const char* path : {"/stream/67108864", "/stream/67108864/length"}) {
        // Pointers, so that the trace can tell by address which form is in use, without copying
        // the strings into the list.
        for (const std::string* signature : {&prehashed, &legacy}) {
            SCOPED_TRACE(std::string(path) + (signature == &legacy ? ", legacy" : ", prehashed"));
            check_row(path, *signature);
        }
    }
}

// A legacy signature covers the whole file; it is checked through a mapping
// of the file, never a copy of it on the heap (which would take 48 MiB here).
TEST_F(UpdateClientTest, LegacySignatureIsCheckedWithoutACopyOfTheFile) {
    // 50331648 bytes. `max_download_bytes` keeps its default here, which must be at least this
    // much for the first row to succeed.
    const std::size_t size = 48u << 20;
    {
        std::ofstream big(root / "big.zip", std::ios::binary);
        // Written in 768 pieces of 64 KiB, so the test itself never has the whole file on the
        // heap. The size is an exact multiple of the piece, so the last write does not overshoot.
        std::string piece(1 << 16, '\0');
        for (std::size_t at = 0; at < size; at += piece.size()) {
            for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(((at + i) * 131) ^ ((at + i) >> 11));
            big.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    const std::string signature = test::minisign_signature(key, root / "big.zip", true, "");
    // Made with the same key, so the failure is about the bytes and not about an unknown signer.
    const std::string of_another_file = test::minisign_signature(key, root / "update.zip", true);
    struct Row {
        const char* what;
        // References to the strings above, which must outlive the rows.
        const std::string& signature;
        const char* error;  // nullptr: verified
    };
    const Row rows[] = {
        {"its own signature", signature, nullptr},
        {"another file's signature", of_another_file, "The signature verification failed"},
    };
    const auto check_row = [&](const Row& row) {
        RecordedProgress progress;
        test::PrivateMemoryPeak memory;
        auto downloaded = download_update(config, release_for("/files/big.zip", row.signature), {}, progress, downloads, nullptr);
        const auto growth = memory.growth_kib();
        // Where freed memory is not reused, growth also counts blocks long given back and says
        // nothing about a copy of the file, so the limit is checked only where it has a meaning.
        if (test::kFreedMemoryIsReused) {
            EXPECT_LT(growth, 16 * 1024) << "KiB of private memory while downloading and verifying";
        }
        {
            // The block ends the cleanup before the folder is looked at. In the verified row the
            // file is still there until then, so an empty folder can be expected of both rows.
            const test::DownloadCleanup cleanup(downloaded);
            if (row.error == nullptr) {
                ASSERT_TRUE(downloaded.ok()) << downloaded.error();
                EXPECT_EQ(downloaded->size, size);
            } else {
                ASSERT_FALSE(downloaded.ok()) << "downloaded " << downloaded->file;
                EXPECT_EQ(downloaded.error(), row.error);
            }
        }
        EXPECT_TRUE(downloads_empty());
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        check_row(row);
    }
}

}  // namespace
}  // namespace fennic::update
