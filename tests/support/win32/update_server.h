#pragma once
// The local HTTPS update server (the node fixture) run with node.exe under
// the Windows tests, with one of the certificates that the test run made
// beforehand (make_test_certificates.sh). Ended when the object goes.
#include <filesystem>
#include <memory>
#include <string>

#include "support/win32/node_child.h"

namespace fennic::test {

// The folder of the run's test certificates, and the authority's bundle.
std::filesystem::path test_certificates();
std::filesystem::path test_authority();

class UpdateServer {
public:
    // Serves the files of `root`; its port file, output and request log go
    // into `work_dir`. `certificate` names one of the run's server
    // certificates: "server" (for 127.0.0.1) or "other-host".
    UpdateServer(const std::filesystem::path& root, const std::filesystem::path& work_dir,
                 const std::string& certificate = "server");

    int port() const { return port_; }
    // "https://127.0.0.1:{port}" + path
    std::string url(const std::string& path) const;
    // The same routes over plain http: "http://127.0.0.1:{port}" + path
    std::string plain_url(const std::string& path) const;
    // One JSON object per request: {"path":…, "headers":[name, value, …]}.
    std::filesystem::path request_log() const { return log_; }

private:
    std::filesystem::path log_;
    std::unique_ptr<Win32Child> process_;
    int port_ = 0;
    int plain_port_ = 0;
};

}  // namespace fennic::test
