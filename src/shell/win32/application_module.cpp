// Windows links the application into the executable: its libraries are the
// system's own, loaded at start whatever the launch does.
#include "app/application_loader.h"

namespace fennic::app {

Result<ApplicationEntry> load_application() { return ApplicationEntry{&fennic_application}; }

}  // namespace fennic::app
