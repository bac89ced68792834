/*
 * Looks for the Node runtime and for server.js in ordered lists of candidate places and turns what
 * it finds into plain path text for the launch. Places under the resource folder come before the
 * project folder, and the first match wins, so the order of the lists is the order of preference.
 * discover_bundle needs both searches to succeed, the runtime first, and derives the working
 * folder from the script it found. A failed search returns an error text that names the places
 * concerned.
 */
#include "server/discovery.h"

#include <string_view>
#include <vector>

#include "sys/paths.h"
#include "sys/system_traits.h"

namespace fennic::server {
namespace fs = std::filesystem;

namespace {

// Metadata with links followed. Any error (missing, no access, broken link)
// counts as absence.
std::optional<fs::file_status> followed_status(const fs::path& p) {
    // The error_code overload reports a filesystem error instead of throwing, so one unreadable
    // candidate cannot end the whole search.
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) {
        return std::nullopt;
    }
    return st;
}

bool exists_any(const fs::path& p) { return followed_status(p).has_value(); }

// Broader than a regular-file test: whatever exists and is not a folder passes. A link to a file
// passes too, since the link was followed.
bool is_existing_file(const fs::path& p) {
    const auto st = followed_status(p);
    return st && st->type() != fs::file_type::directory && st->type() != fs::file_type::symlink;
}

bool is_existing_dir(const fs::path& p) {
    const auto st = followed_status(p);
    return st && st->type() == fs::file_type::directory;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

// With resource folder /r, project /p and the file name "node" the order is /r/runtime/node/node,
// /r/_up_/runtime/node/node, /r/node, /r/_up_/node, /p/runtime/node/node. Without a resource
// folder only the last one is left.
std::vector<fs::path> runtime_candidates(const std::optional<fs::path>& r, const fs::path& p) {
    const std::string node_file = sys::program_file_name("node");
    std::vector<fs::path> list;
    if (r) {
        list.push_back(*r / "runtime" / "node" / node_file);
        list.push_back(*r / "_up_" / "runtime" / "node" / node_file);
        list.push_back(*r / node_file);
        list.push_back(*r / "_up_" / node_file);
    }
    list.push_back(p / "runtime" / "node" / node_file);
    return list;
}

// Same preference as for the runtime: each layout is tried directly and then under "_up_", the
// bare resource folder comes after its subfolders, and the project's output is last.
std::vector<fs::path> server_roots(const std::optional<fs::path>& r, const fs::path& p) {
    std::vector<fs::path> list;
    if (r) {
        list.push_back(*r / ".next" / "standalone");
        list.push_back(*r / "_up_" / ".next" / "standalone");
        list.push_back(*r / "standalone");
        list.push_back(*r / "_up_" / "standalone");
        list.push_back(*r);
        list.push_back(*r / "_up_");
    }
    list.push_back(p / ".next" / "standalone");
    return list;
}

}  // namespace

// Joined with '/' on every system, because this text is for messages and is not opened as a path.
std::string runtime_relative_name() { return "runtime/node/" + sys::program_file_name("node"); }

// An empty recorded path becomes ".", which makes the project candidates relative to the current
// folder.
fs::path project_dir() {
    const fs::path recorded(FENNIC_PROJECT_DIR);
    return recorded.empty() ? fs::path(".") : recorded;
}

Result<fs::path> find_node_runtime(const std::optional<fs::path>& resource_dir, const fs::path& project,
                                   const std::string& runtime_package) {
    const auto candidates = runtime_candidates(resource_dir, project);
    for (const auto& candidate : candidates) {
        if (is_existing_file(candidate)) return candidate;
    }
    std::vector<std::string> entries;
    // The error states for each candidate whether something is there. exists=true in it means the
    // entry was found but refused, for example a folder that has the runtime's name.
    for (const auto& candidate : candidates) {
        entries.push_back(sys::path_to_text(candidate) + " (exists=" +
                          (exists_any(candidate) ? "true" : "false") + ")");
    }
    return make_error("Unable to find Node runtime required by " + runtime_package + " package (" +
                      runtime_relative_name() + "). Candidates: " + join(entries, " | "));
}

Result<fs::path> find_server_script(const std::optional<fs::path>& resource_dir, const fs::path& project) {
    const auto roots = server_roots(resource_dir, project);
    std::vector<std::string> incomplete;
    // Points into `roots`, which is const and lives to the end of the function, so the pointer
    // stays valid after the loop.
    const fs::path* chosen = nullptr;
    for (const auto& root : roots) {
        // Both parts must lie under the same root; server.js from one root is never paired with
        // the static files of another.
        if (is_existing_file(root / "server.js") && is_existing_dir(root / ".next" / "static")) {
            chosen = &root;
            break;
        }
        // A partial root is only noted and the search goes on, so a complete root further down
        // still wins. Holding .next is enough to be noted: when /r/.next/standalone lacks its
        // static files, /r itself is listed as well.
        if (exists_any(root / "server.js") || exists_any(root / ".next")) {
            incomplete.push_back(sys::path_to_text(root));
        }
    }
    if (chosen == nullptr) {
        // Partial outputs are named in preference to the full search list, as they point to the
        // folder that needs attention.
        if (!incomplete.empty()) {
            return make_error("Found incomplete Next standalone outputs: " + join(incomplete, "; "));
        }
        std::vector<std::string> searched;
        for (const auto& root : roots) searched.push_back(sys::path_to_text(root));
        return make_error(
            "Next standalone output is incomplete (requires server.js and .next/static). Searched: " +
            join(searched, "; "));
    }
    const fs::path script = *chosen / "server.js";
    if (!is_existing_file(script)) return make_error("Unable to find server.js in Next standalone output");
    return script;
}

std::string simplify_path(const std::string& text) {
    constexpr std::string_view kUnc = "\\\\?\\UNC\\";
    constexpr std::string_view kExtended = "\\\\?\\";
    // The longer prefix has to be tested first because it begins with the shorter one. In the
    // other order "\\?\UNC\host\x" would become "UNC\host\x", which is no longer a network path.
    if (text.starts_with(kUnc)) return "\\\\" + text.substr(kUnc.size());
    if (text.starts_with(kExtended)) return text.substr(kExtended.size());
    return text;
}

Result<ServerBundle> discover_bundle(const std::optional<fs::path>& resource_dir, const fs::path& project,
                                     const std::string& runtime_package, const LogLine& log) {
    FENNIC_TRY(node, find_node_runtime(resource_dir, project, runtime_package));
    FENNIC_TRY(script, find_server_script(resource_dir, project));

    ServerBundle bundle;
    bundle.node = simplify_path(sys::path_to_text(*node));
    bundle.server_script = simplify_path(sys::path_to_text(*script));
    const fs::path script_path(bundle.server_script);
    // Refuses a bare file name, which has no parent, and a root, whose parent is itself; neither
    // gives a working folder for the server.
    if (!script_path.has_parent_path() || script_path.parent_path() == script_path) {
        return make_error("Unable to resolve server.js parent directory");
    }
    bundle.server_dir = simplify_path(sys::path_to_text(script_path.parent_path()));

    log("start_server: node=" + bundle.node + " server_script=" + bundle.server_script +
        " server_dir=" + bundle.server_dir);
    return bundle;
}

}  // namespace fennic::server
