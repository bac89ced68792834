/*
 * Carries the update server interface over to one UpdateServer held inside Server. Its constructor
 * starts node.exe and waits for the ports, so both URL forms can be used as soon as construction
 * returns.
 */
#include "support/local_update_server.h"

#include "support/win32/update_server.h"
#include "sys/win32/wide_text.h"

namespace fennic::test {

struct LocalUpdateServer::Server {
    UpdateServer node;
};

LocalUpdateServer::LocalUpdateServer(const std::filesystem::path& root, const std::filesystem::path& work_dir)
    : server_(new Server{UpdateServer(root, work_dir)}) {}

LocalUpdateServer::~LocalUpdateServer() = default;

std::string LocalUpdateServer::url(const std::string& path) const { return server_->node.url(path); }

std::string LocalUpdateServer::plain_url(const std::string& path) const { return server_->node.plain_url(path); }

// Gives the path of ca.pem as UTF-8 text, not the certificate's contents.
std::string LocalUpdateServer::authority() const { return sys::win32::to_utf8(test_authority().wstring()); }

std::filesystem::path LocalUpdateServer::request_log() const { return server_->node.request_log(); }

}  // namespace fennic::test
