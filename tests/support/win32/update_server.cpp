/*
 * Runs the update server fixture under node.exe and builds the URLs that reach it. Certificate,
 * root, log and port files go to the child as environment variables, and the ports come back
 * through files, so the constructor returns only once both numbers are known.
 */
#include "support/win32/update_server.h"

#include <stdexcept>

#include "support/temp_dir.h"
#include "sys/win32/wide_text.h"

namespace fennic::test {
namespace {

std::string text(const std::filesystem::path& path) { return sys::win32::to_utf8(path.wstring()); }

}  // namespace

std::filesystem::path test_certificates() { return host_path(FENNIC_WINDOWS_TEST_CERTIFICATES); }

std::filesystem::path test_authority() { return test_certificates() / "ca.pem"; }

UpdateServer::UpdateServer(const std::filesystem::path& root, const std::filesystem::path& work_dir,
                           const std::string& certificate)
    : log_(work_dir / "requests.log") {
    // A port file left here by an earlier server could be read before the new one writes its own,
    // so `work_dir` should be fresh.
    const auto port_file = work_dir / "port";
    const auto plain_port_file = work_dir / "plain-port";
    const auto certs = test_certificates();
    process_ = start_node(
        std::vector<std::string>{text(host_path(FENNIC_TEST_FIXTURES "/update-server/server.js"))}, work_dir,
        work_dir / "server.out",
        WinEnvList{
            {"UPDATE_SERVER_CERT", text(certs / (certificate + ".pem"))},
            {"UPDATE_SERVER_KEY", text(certs / (certificate + ".key"))},
            {"UPDATE_SERVER_ROOT", text(root)},
            {"UPDATE_SERVER_LOG", text(log_)},
            {"UPDATE_SERVER_PORT_FILE", text(port_file)},
            {"UPDATE_SERVER_HTTP_PORT_FILE", text(plain_port_file)},
            {"UPDATE_SERVER_PORT", "0"}});
    const auto port = wait_for_number_file(*process_, port_file, std::chrono::seconds(60));
    // No number means that node.exe ended early or 60 seconds passed; its output then becomes part
    // of the error.
    if (!port) throw std::runtime_error("the update server did not start: " + read_file(work_dir / "server.out"));
    port_ = static_cast<int>(*port);
    // Written before the https port.
    plain_port_ = std::stoi(read_file(plain_port_file));
}

std::string UpdateServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string UpdateServer::plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
}

}  // namespace fennic::test
