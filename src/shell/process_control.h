#pragma once
// The process-control extension: lets the page end the program with an
// exit code ("plugin:process|exit", argument `code`) or start it anew
// ("plugin:process|restart"). Both go through the exit events, so the
// embedded server is stopped first.
#include "shell/application.h"

namespace fennic::shell {

Extension process_control_extension();

}  // namespace fennic::shell
