/*
 * Turns a PEM bundle into an in-memory certificate store with a chain engine built on it, then
 * uses both to judge server certificates. An object is made through load, which fills the store
 * before it creates the engine. The store and engine then stay as they are until the destructor,
 * and verify_server only reads them. Each check gathers its own temporary collection of candidate
 * certificates and runs the same chain test with the system's engine first, then with the bundle's
 * if that fails.
 */
#include "sys/win32/extra_roots.h"

#include <cstddef>
#include <fstream>
#include <sstream>

#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys::win32 {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// Adds each PEM certificate block of `text` to the store; the number added.
int add_pem_certificates(HCERTSTORE store, const std::string& text) {
    int added = 0;
    // `at` moves past the END line before any decoding, so a block that is skipped cannot be found
    // again. With BEGIN at 0 and END at 1000, the block is 1025 characters long and the next
    // search starts at 1025. A BEGIN with no END after it stops the scan, keeping what was already
    // added.
    for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
        const std::size_t end = text.find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string block = text.substr(at, end + kEnd.size() - at);
        at = end + kEnd.size();
        // The first call only asks for the decoded size; the second fills the buffer and sets
        // `size` to the bytes written.
        DWORD size = 0;
        if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                    nullptr, &size, nullptr, nullptr)) {
            continue;
        }
        std::string der(size, '\0');
        if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                    reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
            continue;
        }
        // A certificate already in the store counts as a success here, so a bundle that repeats
        // one gives 2 although the store holds it once.
        if (::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               size, CERT_STORE_ADD_USE_EXISTING, nullptr)) {
            ++added;
        }
    }
    return added;
}

// Frees the context on every return from check_chain, after the return value has been worked out,
// so freeing cannot disturb an error code already read.
struct Chain {
    PCCERT_CHAIN_CONTEXT context = nullptr;
    ~Chain() {
        if (context != nullptr) ::CertFreeCertificateChain(context);
    }
};

struct Store {
    HCERTSTORE handle = nullptr;
    ~Store() {
        if (handle != nullptr) ::CertCloseStore(handle, 0);
    }
};

// The chain of `server` built by `engine` (nullptr: the system's), checked
// as a TLS server's for `host`. 0 when it passes, else the failure's code.
DWORD check_chain(HCERTCHAINENGINE engine, PCCERT_CONTEXT server, HCERTSTORE extra, const std::wstring& host) {
    static char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
    static char* usages[] = {server_auth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    Chain chain;
    // Success here only means that a chain was built, even one with an untrusted root or an
    // expired certificate. The policy call below is what judges it.
    if (!::CertGetCertificateChain(engine, server, nullptr, extra, &para, 0, nullptr, &chain.context)) {
        return ::GetLastError();
    }
    HTTPSPolicyCallbackData ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = 0;
    ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.context, &policy, &status)) {
        return ::GetLastError();
    }
    // The policy call returns true whenever it could do the check; the verdict itself is in
    // dwError.
    return status.dwError;
}

}  // namespace

Result<std::shared_ptr<ExtraRoots>> ExtraRoots::load(const std::filesystem::path& pem_file) {
    std::ifstream in(pem_file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    // An empty file opens normally, so it passes this test and is refused further down for holding
    // no certificate.
    if (!in) return make_error("the certificate bundle " + to_utf8(pem_file.native()) + " could not be read");

    std::shared_ptr<ExtraRoots> roots(new ExtraRoots());
    roots->roots_ = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (roots->roots_ == nullptr) return make_error("certificate store: " + system_error_text(::GetLastError()));
    if (add_pem_certificates(roots->roots_, text.str()) == 0) {
        return make_error("the certificate bundle " + to_utf8(pem_file.native()) + " holds no certificate");
    }
    // An engine that trusts the bundle's certificates and nothing else.
    // The Windows 7 form of the record, which has the exclusive roots and
    // which every later system (and Wine) accepts.
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    config.hExclusiveRoot = roots->roots_;
    if (!::CertCreateCertificateChainEngine(&config, &roots->engine_)) {
        return make_error("certificate chain engine: " + system_error_text(::GetLastError()));
    }
    return roots;
}

ExtraRoots::~ExtraRoots() {
    // Either handle may be null, since load drops a half-built object when one of its later steps
    // fails.
    if (engine_ != nullptr) ::CertFreeCertificateChainEngine(engine_);
    if (roots_ != nullptr) ::CertCloseStore(roots_, 0);
}

Result<void> ExtraRoots::verify_server(PCCERT_CONTEXT server, const std::wstring& host) const {
    // What the server sent to complete its chain, and the bundle, which may
    // hold intermediate authorities too.
    Store extra;
    extra.handle = ::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    if (extra.handle == nullptr) return make_error("certificate store: " + system_error_text(::GetLastError()));
    if (server->hCertStore != nullptr) ::CertAddStoreToCollection(extra.handle, server->hCertStore, 0, 0);
    ::CertAddStoreToCollection(extra.handle, roots_, 0, 1);

    // The extra collection only offers certificates for building the chain and gives them no
    // trust. A root found only in the bundle therefore still fails here and needs the second pass.
    const DWORD system_result = check_chain(nullptr, server, extra.handle, host);
    if (system_result == 0) return {};
    // If the system gave CERT_E_UNTRUSTEDROOT and this gives CERT_E_CN_NO_MATCH, the error speaks
    // of the name; if the system gave CERT_E_EXPIRED, that is reported whatever this returns.
    const DWORD bundle_result = check_chain(engine_, server, extra.handle, host);
    if (bundle_result == 0) return {};
    // The bundle's verdict says more when the system only lacked the root.
    return make_error("the server certificate was refused: " +
                      system_error_text(system_result == static_cast<DWORD>(CERT_E_UNTRUSTEDROOT) ||
                                                system_result == static_cast<DWORD>(CERT_E_CHAINING)
                                            ? bundle_result
                                            : system_result));
}

}  // namespace fennic::sys::win32
