// The entry point of the application module (application_loader.h), built
// into the module and into programs that link the application in.
#include "app/application_loader.h"
#include "app/boot.h"

extern "C" int fennic_application(const fennic::app::AppConfiguration* config) {
    return fennic::app::run_application(*config);
}
