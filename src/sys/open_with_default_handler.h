#pragma once
// The system's open-with-default-handler service: a folder opens in the file
// manager, a web address in the default browser, a document in the program
// registered for its type.
// Implementations: both platforms: sys/open_with_default_handler.cpp; Linux:
// sys/gtk/open_with_default_handler.cpp; Windows: sys/win32/open_with_default_handler.cpp.
#include <string>

#include "common/result.h"

namespace fennic::sys {

// Hands `target` to the system as one single item; no command interpreter
// ever sees it. Returns once the request has been handed over (the handler
// program has been started or asked to open it). On Linux an absolute path
// (starting with "/" and without "://") becomes a file:// URI; anything else
// is passed on as a URI. The error is the system's own text, unchanged.
Result<void> open_with_default_handler(const std::string& target);

// The service as the commands receive it.
class Opener {
public:
    virtual ~Opener() = default;
    virtual Result<void> open(const std::string& target) = 0;
};

// The Opener that calls open_with_default_handler.
Opener& system_opener();

}  // namespace fennic::sys
