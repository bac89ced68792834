#pragma once
// Certificate authorities that a PEM bundle file adds to the system's own,
// and the check of a server's certificate against both. The HTTPS client
// uses it when SSL_CERT_FILE names such a bundle.
#include <windows.h>
#include <wincrypt.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"

namespace fennic::sys::win32 {

class ExtraRoots {
public:
    // Every certificate of the PEM file; an error when the file cannot be
    // read or holds none.
    static Result<std::shared_ptr<ExtraRoots>> load(const std::filesystem::path& pem_file);
    ~ExtraRoots();
    ExtraRoots(const ExtraRoots&) = delete;
    ExtraRoots& operator=(const ExtraRoots&) = delete;

    // Whether `server` (with the certificates the server sent in its store)
    // is a valid TLS server certificate for `host`: its chain ends in a root
    // of the system's store or of the bundle, is valid for server use and
    // in date, and the certificate names the host. The error says why not.
    Result<void> verify_server(PCCERT_CONTEXT server, const std::wstring& host) const;

private:
    ExtraRoots() = default;
    HCERTSTORE roots_ = nullptr;
    HCERTCHAINENGINE engine_ = nullptr;
};

}  // namespace fennic::sys::win32
