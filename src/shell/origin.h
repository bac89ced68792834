#pragma once
// Who may call: the window, the frame and the origin of the calling
// document, compared with the capability. Origins are compared as parsed
// parts (scheme, host, port), never as text prefixes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/capability.h"

namespace fennic::shell {

// The origin under which the shell would show its own bundled pages. No page
// is served under it today; a document can only carry this origin if the
// shell itself loads it.
inline constexpr std::string_view kOwnContentOrigin = "fennic://localhost";

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case; an IPv6 address keeps its brackets
    int port = -1;       // the explicit port, else the scheme's default, else -1
};

// The origin as text, serialised as an engine does: "scheme://host", with
// ":port" unless the port is the scheme's default or there is none.
std::string origin_text(const Origin& origin);

// Parses a serialised origin, "scheme://host" with an optional ":port" and
// nothing else: no user information, path, query, fragment, percent escapes
// or white space. Nothing when the text is not of that form (the opaque
// origin "null" included).
std::optional<Origin> parse_origin(std::string_view text);

// The origin of a document, from the address of that document as an engine
// reports it ("http://127.0.0.1:5003/a?b#c" gives "http://127.0.0.1:5003"),
// in the form parse_origin reads; for an engine that tells which document
// sent a message by its address rather than by its origin. Nothing for an
// address whose origin is not a scheme, host and port (about:, data:,
// blob:, file:) or that carries user information.
std::optional<std::string> origin_of_address(std::string_view address);

// A remote address pattern of the capability, for example
// "http://localhost:*": a scheme, a host and a port that is a number, "*"
// for any port, or absent for the scheme's default port. A trailing "/" or
// "/*" is allowed; any other path is refused, since only the origin of a
// caller is known.
struct RemotePattern {
    std::string scheme;
    std::string host;
    std::optional<int> port;  // nothing: any port
};
Result<RemotePattern> parse_remote_pattern(std::string_view text);

bool matches(const RemotePattern& pattern, const Origin& origin);

// "localhost" and names under it, 127.x.y.z and [::1]: hosts that only this
// machine answers, whoever on it listens there.
bool is_loopback_host(std::string_view host);

// A pattern as it applies while the program's own server listens on `port`:
// a loopback host with any port is narrowed to that port (any other port of
// this machine may be another user's server); every other pattern is kept as
// declared.
RemotePattern narrowed_to_port(RemotePattern pattern, int port);

// The caller's side of a call, as the bridge script of the calling
// document stamped it, and the label of the window that shows it.
struct CallerStamp {
    std::string window_label;
    std::string origin;
    bool top_frame = false;
};

// The capability's answer to "who may call", prepared once.
class CallerPolicy {
public:
    static Result<CallerPolicy> from(const Capability& capability);

    // The same policy with every remote pattern narrowed_to_port.
    CallerPolicy narrowed_to_port(int port) const;

    // Success, or why the caller is refused.
    Result<void> check(const CallerStamp& caller) const;
    bool origin_allowed(std::string_view origin) const;

private:
    std::string identifier_;
    std::vector<std::string> windows_;
    bool local_ = false;
    std::vector<RemotePattern> remotes_;
};

}  // namespace fennic::shell
