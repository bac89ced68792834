#include "app/single_instance.h"

#include <cstdio>
#include <memory>

#include "app/hand_over.h"
#include "app/startup_log.h"
#include "common/text.h"
#include "sys/handover_text.h"
#include "sys/single_instance.h"

namespace fennic::app {
namespace {

// Code points that a reader of the log would not see: controls, line and
// paragraph separators, blanks other than the space, and invisible format
// characters.
bool is_non_printable(char32_t cp) {
    // The plain space, 0x20, is the first value that counts as printable.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    if (cp == 0x2028 || cp == 0x2029) return true;
    if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
        cp == 0x3000)
        return true;
    if (cp == 0xAD || cp == 0x61C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
        (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
        (cp >= 0xFFF9 && cp <= 0xFFFB))
        return true;
    return false;
}

// Decodes one code point of valid UTF-8 at text[i]; returns its length.
std::size_t next_code_point(const std::string& text, std::size_t i, char32_t& cp) {
    // The lead byte alone decides the length, so the text must already be valid UTF-8, or the loop
    // below could read past its end. For the bytes C3 A9 the length is 2, the lead leaves 3, and
    // (3 << 6) | 0x29 gives U+00E9.
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    cp = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    return length;
}

void append_escaped(std::string& out, const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = next_code_point(text, i, cp);
        switch (cp) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            default:
                if (is_non_printable(cp)) {
                    char escaped[16];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(cp));
                    out += escaped;
                } else {
                    // Copies the original bytes, so the code point need not be encoded again.
                    out.append(text, i, length);
                }
        }
        i += length;
    }
}

void append_quoted(std::string& out, const std::string& raw) {
    out += '"';
    // NUL is valid UTF-8 but the repair would replace it, so pieces between
    // NULs are repaired on their own.
    std::string::size_type start = 0;
    while (true) {
        const auto nul = raw.find('\0', start);
        // For the last piece nul is npos, and substr cuts the oversized count to the end of the
        // text. A NUL at the very end leaves an empty last piece, which adds nothing.
        append_escaped(out, to_valid_utf8(std::string_view(raw).substr(start, nul - start)));
        if (nul == std::string::npos) break;
        out += "\\0";
        start = nul + 1;
    }
    out += '"';
}

// The text cut to at most `limit` bytes, at the end of a character, with
// the mark of a cut after it. `text` is valid UTF-8.
std::string cut_for_log(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
    text.resize(end);
    text += kCutMark;
    return text;
}

}  // namespace

std::string format_args_for_log(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i != 0) out += ", ";
        append_quoted(out, args[i]);
    }
    out += ']';
    return out;
}

void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
    append_startup_log("single-instance: focusing existing window; cwd=" + cut_for_log(cwd, kMaxLoggedHandOverBytes) +
                       "; args=" + cut_for_log(format_args_for_log(args), kMaxLoggedHandOverBytes));
    shell::Window* window = app.get_window("main");
    if (window == nullptr) return;
    // Every step is tried; a failed one does not stop the next.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    (void)app.emit(kSingleInstanceFocusEvent, nlohmann::json(nullptr));
}

// Both callbacks share one slot for the guard: on_build fills it when this launch becomes the
// running instance, and on_event empties it at exit.
shell::Extension single_instance_guard(std::string identifier) {
    // The guard lives as long as the extension holds it: until the exit event.
    auto guard = std::make_shared<std::unique_ptr<sys::InstanceGuard>>();
    shell::Extension extension;
    extension.name = "single-instance";
    extension.on_build = [guard, identifier = std::move(identifier)](shell::App& app) -> Result<shell::BuildStep> {
        sys::InstanceClaimRequest request = instance_claim_request(identifier);
        // Holds app by reference, so app must outlive every hand-over delivered through it.
        // Messages with another tag are dropped.
        request.on_handover = [&app](const sys::HandOverMessage& message) {
            if (message.tag != sys::kHandOverTag) return;
            auto handover = sys::split_handover_bytes(message.data);
            on_second_instance(app, handover.args, handover.cwd);
        };
        auto claim = sys::claim_single_instance(std::move(request));
        if (!claim) {
            append_startup_log("single-instance: " + claim.error());
            // The same status that hand_over_to_running_instance gives when a hand-over fails.
            return shell::BuildStep{1};
        }
        switch (claim->outcome) {
            case sys::ClaimOutcome::HandedOver:
                return shell::BuildStep{0};
            case sys::ClaimOutcome::Running:
                *guard = std::move(claim->guard);
                break;
            // Building goes on as for Running, but the guard slot stays empty.
            case sys::ClaimOutcome::Ordinary:
                break;
        }
        return shell::BuildStep{};
    };
    extension.on_event = [guard](shell::App&, shell::RunEvent event) {
        if (event == shell::RunEvent::Exit) guard->reset();
    };
    return extension;
}

}  // namespace fennic::app
