// The WinHTTP client against the local HTTPS update server (node.exe), with
// the run's own certificate authority trusted through SSL_CERT_FILE.
#include "sys/http_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"
#include "support/win32/update_server.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace {

using namespace std::chrono_literals;

// Everything the exchange handed over, and how to answer it.
struct Collector : HttpReceiver {
    long status = 0;
    std::optional<std::uint64_t> content_length;
    // A counter rather than a flag, so a second call to on_response would show up in tests that
    // expect exactly 1.
    int responses = 0;
    bool body_before_response = false;
    std::vector<std::string> chunks;
    std::atomic<bool>* cancel_on_first_chunk = nullptr;
    bool stop_on_first_chunk = false;

    bool on_response(long s, std::optional<std::uint64_t> length) override {
        ++responses;
        status = s;
        content_length = length;
        return true;
    }
    // Stores a copy of each piece as its own entry, which lets tests check both the joined body
    // and how many pieces it came in. The cancel flag is raised from inside the callback, while
    // http_get is still running; the return value is a separate way to stop, where false asks for
    // the end.
    bool on_chunk(std::string_view chunk) override {
        if (responses == 0) body_before_response = true;
        chunks.emplace_back(chunk);
        if (cancel_on_first_chunk != nullptr) cancel_on_first_chunk->store(true);
        return !stop_on_first_chunk;
    }
    std::string body() const {
        std::string all;
        for (const auto& c : chunks) all += c;
        return all;
    }
};

HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

std::string authority_text() { return win32::to_utf8(test::test_authority().wstring()); }

class Win32HttpClientTest : public testing::Test {
protected:
    // Runs before each test and writes the served files, but starts no server: tests call start()
    // or build one themselves, so that they can pick the certificate.
    void SetUp() override {
        std::filesystem::create_directories(root);
        // Large enough to arrive in many pieces, and not one byte repeated.
        big.resize(1 << 20);
        // Neighbouring bytes differ, so lost or swapped pieces show in the comparison: i = 1 gives
        // 7919 >> 5 = 247, i = 2 gives 494, which the cast cuts to 238.
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
        test::write_file(root / "big.bin", big);
        test::write_file(root / "small.txt", "a small file\n");
    }
    void start(const std::string& certificate = "server") {
        server = std::make_unique<test::UpdateServer>(root, work.path(), certificate);
    }
    // The requests the server saw: path and headers (name, value, ...).
    std::vector<nlohmann::json> requests() const {
        // Reads the log from its beginning at each call, so the result grows over the life of one
        // server. A server must exist when this is called.
        std::vector<nlohmann::json> out;
        std::ifstream in(server->request_log());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }

    test::TempDir work;
    // Declaration order matters from here on: root is built from work, and since members are
    // destroyed in reverse, the server object goes before the folder it was given.
    std::filesystem::path root = work / "served";
    std::string big;
    std::unique_ptr<test::UpdateServer> server;
    test::ScopedEnv trust{"SSL_CERT_FILE", authority_text().c_str()};
};

TEST_F(Win32HttpClientTest, StatusAndLengthComeFirstThenTheBodyInPieces) {
    start();
    struct Case {
        const char* path;
        long status;
        // No value means that no length was announced, which is distinct from an announced length
        // of 0: the chunked and 204 answers expect the former, the empty and 404 answers the
        // latter.
        std::optional<std::uint64_t> length;
        std::string body;
    };
    const Case cases[] = {
        {"/files/big.bin", 200, big.size(), big},
        {"/chunked/big.bin", 200, std::nullopt, big},
        {"/empty", 200, 0, ""},
        {"/status/404", 404, 0, ""},
        {"/status/204", 204, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Collector got;
        auto status = http_get(get(server->url(c.path)), got);
        // This holds for the 404 case too: an HTTP error status is a completed exchange, and ok()
        // turns false only when the exchange itself fails.
        ASSERT_TRUE(status.ok()) << c.path << ": " << status.error();
        EXPECT_EQ(*status, c.status) << c.path;
        EXPECT_EQ(got.responses, 1) << c.path;
        EXPECT_EQ(got.status, c.status) << c.path;
        EXPECT_EQ(got.content_length, c.length) << c.path;
        EXPECT_FALSE(got.body_before_response) << c.path;
        // Compared inside EXPECT_TRUE so that a mismatch prints the size received instead of two
        // bodies of a megabyte.
        EXPECT_TRUE(got.body() == c.body) << c.path << ": " << got.body().size() << " bytes";
        // Picks out the two cases that carry the big body; the empty ones have no pieces to count.
        if (c.body.size() == big.size()) {
            EXPECT_GT(got.chunks.size(), 1u) << c.path;
        }
    }
}

TEST_F(Win32HttpClientTest, HeadersGoOutAsGivenAndInOrder) {
    start();
    HttpRequest request = get(server->url("/files/small.txt"));
    request.headers = {{"X-First", "1"},
                       {"Accept", "application/json"},
                       {"User-Agent", "fennic-updater/0.3.1"},
                       {"X-Channel", "beta two"},
                       {"X-Last", "z"}};
    Collector got;
    auto status = http_get(request, got);
    ASSERT_TRUE(status.ok()) << status.error();

    const auto seen = requests();
    // Stops the test here if the count is wrong, since seen[0] is read next.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["path"], "/files/small.txt");
    // The given headers, in their order, each once; whatever the transport
    // adds (Host, Connection) may sit around them.
    std::vector<std::pair<std::string, std::string>> given;
    const auto& raw = seen[0]["headers"];
    // The log holds a flat list, names at even positions and values at odd ones. The i + 1 bound
    // keeps the value read inside the list.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        std::string name = raw[i];
        // Only this copy is lowered, to match names in whatever case they arrive; the pair stored
        // below keeps the spelling that was sent. The unsigned char cast is needed because tolower
        // is undefined for negative values.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name == "x-first" || name == "accept" || name == "user-agent" || name == "x-channel" || name == "x-last") {
            given.emplace_back(raw[i], raw[i + 1]);
        }
    }
    // Comparing the whole vectors checks order, spelling and values at once, and a header sent
    // twice would make the lists differ in length.
    EXPECT_EQ(given, request.headers);
}

TEST_F(Win32HttpClientTest, RedirectsAreFollowedWithinHttpsOnly) {
    start();
    struct Case {
        std::string url;
        bool https_only;
        bool ok;
        std::size_t requests;  // that reached the server
    };
    // Plain http to the port of the HTTPS server. With https_only set it must be refused before
    // anything is sent, hence 0 requests.
    const std::string plain = "http://127.0.0.1:" + std::to_string(server->port()) + "/files/small.txt";
    const Case cases[] = {
        {server->url("/redirect/%2Ffiles%2Fsmall.txt"), true, true, 2},
        {server->url("/redirect/" + std::string("https%3A%2F%2F127.0.0.1%3A") + std::to_string(server->port()) +
                     "%2Fredirect%2F%252Ffiles%252Fsmall.txt"),
         true, true, 3},
        {server->url("/redirect/" + std::string("http%3A%2F%2F127.0.0.1%3A") + std::to_string(server->port()) +
                     "%2Ffiles%2Fsmall.txt"),
         true, false, 1},
        {plain, true, false, 0},
    };
    // The log is cumulative, so each case is judged by its growth: the totals go 2, 5, 6, 6 for
    // expected counts of 2, 3, 1 and 0. The third case still counts 1 because the first address is
    // https and only its redirect is refused.
    std::size_t before = 0;
    for (const auto& c : cases) {
        HttpRequest request = get(c.url);
        request.https_only = c.https_only;
        Collector got;
        auto status = http_get(request, got);
        EXPECT_EQ(status.ok(), c.ok) << c.url << ": " << (status.ok() ? "" : status.error());
        if (c.ok) {
            EXPECT_EQ(got.status, 200) << c.url;
            EXPECT_EQ(got.body(), "a small file\n") << c.url;
        } else {
            // A refused redirect must not reach the receiver as a response either; the caller
            // learns of it through the error alone.
            EXPECT_EQ(got.responses, 0) << c.url;
            EXPECT_NE(status.error().find("error sending request"), std::string::npos) << status.error();
        }
        const auto seen = requests().size();
        EXPECT_EQ(seen - before, c.requests) << c.url;
        before = seen;
    }
}

TEST_F(Win32HttpClientTest, CertificatesAreCheckedForAuthorityAndName) {
    struct Case {
        const char* certificate;
        bool trust_test_authority;
        bool ok;
    };
    const Case cases[] = {
        {"server", true, true},
        // The system's own authorities do not know the test's.
        {"server", false, false},
        // Trusted authority, but issued to another name than 127.0.0.1.
        {"other-host", true, false},
    };
    for (const auto& c : cases) {
        // A folder of its own for each case, so that requests() reads a log without entries from
        // the case before.
        test::TempDir run;
        server = std::make_unique<test::UpdateServer>(root, run.path(), c.certificate);
        // Overrides the fixture's SSL_CERT_FILE for this case alone; leaving the loop body ends
        // the override.
        test::ScopedEnv trust_it("SSL_CERT_FILE", c.trust_test_authority ? authority_text().c_str() : nullptr);
        Collector got;
        auto status = http_get(get(server->url("/files/small.txt")), got);
        EXPECT_EQ(status.ok(), c.ok) << c.certificate << (status.ok() ? "" : ": " + status.error());
        // The refusal has to come during the TLS handshake: no response was delivered, and the
        // server logged no request.
        if (!c.ok) {
            EXPECT_EQ(got.responses, 0) << c.certificate;
            EXPECT_TRUE(requests().empty()) << c.certificate << ": the request was sent";
        }
        // The server lives in the fixture but its folder ends with this loop body, so it is
        // dropped here first. requests() needs it and therefore has to come earlier.
        server.reset();
    }
}

TEST_F(Win32HttpClientTest, CancelEndsTheExchangeBetweenPieces) {
    start();
    std::atomic<bool> cancel{false};
    Collector got;
    got.cancel_on_first_chunk = &cancel;
    // The collector raises the flag in its first on_chunk and still returns true, so it is the
    // flag that ends the transfer. One stored chunk proves that it is looked at before the next
    // piece is handed over.
    auto status = http_get(get(server->url("/chunked/big.bin")), got, &cancel);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "error sending request: the transfer was cancelled");
    EXPECT_EQ(got.chunks.size(), 1u);

    // The receiver may end it too; that is no failure.
    Collector enough;
    enough.stop_on_first_chunk = true;
    auto stopped = http_get(get(server->url("/chunked/big.bin")), enough);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    // Stopping through the return value keeps the status already received, whereas cancelling
    // replaces it with an error.
    EXPECT_EQ(*stopped, 200);
    EXPECT_EQ(enough.chunks.size(), 1u);
}

TEST_F(Win32HttpClientTest, TheTimeoutCoversTheWholeExchange) {
    start();
    HttpRequest request = get(server->url("/slow/5000/small.txt"));
    request.timeout = 300ms;
    Collector got;
    auto status = http_get(request, got);
    ASSERT_FALSE(status.ok());
    // Matched by the system's error number, so the wording of the message may vary.
    EXPECT_NE(status.error().find("(os error 12002)"), std::string::npos) << status.error();
    EXPECT_EQ(got.responses, 0);
}

}  // namespace
}  // namespace fennic::sys
