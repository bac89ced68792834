#pragma once
// A certificate authority and a certificate for 127.0.0.1 made with openssl
// for one test, and the local HTTPS update server (a node fixture) that
// serves files from a folder with it. The server is ended by its id when
// the object goes.
#include <filesystem>
#include <memory>
#include <string>

#include "support/linux/processes.h"

namespace fennic::test {

struct TestCertificates {
    std::filesystem::path ca;   // the authority's certificate (a CA bundle of one)
    std::filesystem::path cert;
    std::filesystem::path key;
};

// Throws when openssl fails.
TestCertificates make_test_certificates(const std::filesystem::path& dir);

class HttpsServer {
public:
    // Serves `root`; certificates and logs go into `work_dir`. Port 0: a
    // free one.
    HttpsServer(const std::filesystem::path& root, const std::filesystem::path& work_dir, int port = 0);
    ~HttpsServer();

    // "https://127.0.0.1:{port}" + path
    std::string url(const std::string& path) const;
    // The same routes over plain http: "http://127.0.0.1:{port}" + path
    std::string plain_url(const std::string& path) const;
    const TestCertificates& certificates() const { return certs_; }
    // One JSON object per request: {"path":…, "headers":[name, value, …]}.
    std::filesystem::path request_log() const { return log_; }

private:
    TestCertificates certs_;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    int plain_port_ = 0;
};

}  // namespace fennic::test
