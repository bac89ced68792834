#pragma once
// The local HTTPS update server (the node fixture) that every platform's
// tests can start the same way, whatever starts node and makes the
// certificates there: each platform's support folder holds its side of it.
// Ended when the object goes.
#include <filesystem>
#include <memory>
#include <string>

namespace fennic::test {

class LocalUpdateServer {
public:
    // Serves the files of `root`; whatever the server writes goes into
    // `work_dir`.
    LocalUpdateServer(const std::filesystem::path& root, const std::filesystem::path& work_dir);
    ~LocalUpdateServer();
    LocalUpdateServer(const LocalUpdateServer&) = delete;
    LocalUpdateServer& operator=(const LocalUpdateServer&) = delete;

    // "https://127.0.0.1:{port}" + path
    std::string url(const std::string& path) const;
    // The same routes over plain http: "http://127.0.0.1:{port}" + path
    std::string plain_url(const std::string& path) const;
    // The authority's certificate, as SSL_CERT_FILE names it (UTF-8).
    std::string authority() const;
    // One JSON object per request: {"path":…, "headers":[name, value, …]}.
    std::filesystem::path request_log() const;

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

}  // namespace fennic::test
