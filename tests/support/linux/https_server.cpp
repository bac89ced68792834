/*
 * Creates a throwaway certificate authority and server certificate with openssl, then starts a
 * node server with them and learns which ports it got. Settings go to the child through
 * environment variables, and the port numbers come back through files in the work folder. The
 * constructor returns only after both numbers are read, so url and plain_url can be used at once.
 */
#include "support/linux/https_server.h"

#include <chrono>
#include <stdexcept>

#include "support/linux/minisign_tool.h"
#include "support/temp_dir.h"

namespace fennic::test {

TestCertificates make_test_certificates(const std::filesystem::path& dir) {
    TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const auto ca_key = (dir / "ca.key").string();
    const auto csr = (dir / "server.csr").string();
    const auto ext = dir / "server.ext";
    // Clients that connect to an IP address check it against the subjectAltName, so the CN alone
    // would not be enough.
    write_file(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // The order matters: the first step makes the authority, the second the server's key and
    // signing request, and the third signs that request with the authority's key.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         ca_key, "-out", c.ca.string(), "-days", "2", "-subj", "/CN=Fennic Test CA", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         c.key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", csr, "-CA", c.ca.string(), "-CAkey", ca_key, "-CAcreateserial", "-out",
         c.cert.string(), "-days", "2", "-extfile", ext.string()},
    };
    for (const auto& step : steps) {
        if (run_program(step) != 0) throw std::runtime_error("openssl failed: " + step[1]);
    }
    return c;
}

HttpsServer::HttpsServer(const std::filesystem::path& root, const std::filesystem::path& work_dir, int port)
    : certs_(make_test_certificates(work_dir)), log_(work_dir / "requests.log") {
    const auto port_file = work_dir / "port";
    const auto plain_port_file = work_dir / "plain-port";
    process_ = std::make_unique<ChildProcess>(
        node_binary(), std::vector<std::string>{std::string(FENNIC_TEST_FIXTURES) + "/update-server/server.js"},
        EnvList{{"UPDATE_SERVER_CERT", certs_.cert.string()},
                {"UPDATE_SERVER_KEY", certs_.key.string()},
                {"UPDATE_SERVER_ROOT", root.string()},
                {"UPDATE_SERVER_LOG", log_.string()},
                {"UPDATE_SERVER_PORT_FILE", port_file.string()},
                {"UPDATE_SERVER_HTTP_PORT_FILE", plain_port_file.string()},
                {"UPDATE_SERVER_PORT", std::to_string(port)}},
        work_dir / "server.out");
    if (!wait_until([&] { return std::filesystem::exists(port_file); }, std::chrono::seconds(20))) {
        // process_ is already set, so this throw destroys it and its destructor kills the node
        // process.
        throw std::runtime_error("the update server did not start: " + read_file(work_dir / "server.out"));
    }
    // The port argument may be 0, so the URLs use the number the server wrote.
    port_ = std::stoi(read_file(port_file));
    plain_port_ = std::stoi(read_file(plain_port_file));
}

HttpsServer::~HttpsServer() = default;

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsServer::plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
}

}  // namespace fennic::test
