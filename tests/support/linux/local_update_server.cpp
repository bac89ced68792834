/*
 * Implements LocalUpdateServer by forwarding each call to one HttpsServer, held in a nested struct
 * that is defined here.
 */
#include "support/local_update_server.h"

#include "support/linux/https_server.h"

namespace fennic::test {

struct LocalUpdateServer::Server {
    HttpsServer https;
};

// The HttpsServer is built in place inside the new Server, which matters because it can be neither
// copied nor moved.
LocalUpdateServer::LocalUpdateServer(const std::filesystem::path& root, const std::filesystem::path& work_dir)
    : server_(new Server{HttpsServer(root, work_dir)}) {}

LocalUpdateServer::~LocalUpdateServer() = default;

std::string LocalUpdateServer::url(const std::string& path) const { return server_->https.url(path); }

std::string LocalUpdateServer::plain_url(const std::string& path) const { return server_->https.plain_url(path); }

std::string LocalUpdateServer::authority() const { return server_->https.certificates().ca.string(); }

std::filesystem::path LocalUpdateServer::request_log() const { return server_->https.request_log(); }

}  // namespace fennic::test
