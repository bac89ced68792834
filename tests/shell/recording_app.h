#pragma once
// The shell tests' names for the shared fake application handle, and a
// recorder of what a command's reply received.
#include <string>

#include "shell/command.h"
#include "support/fake_app.h"

namespace fennic::test {

using RecordingApp = FakeApp;

// What a reply received: the value as JSON text, or the error.
struct ReplyLog {
    int answers = 0;
    bool ok = false;
    std::string text;

    shell::Reply reply() {
        return shell::Reply([this](bool is_ok, const std::string& t) {
            ++answers;
            ok = is_ok;
            text = t;
        });
    }
};

}  // namespace fennic::test
