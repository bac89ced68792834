#include "sys/process_run.h"

namespace fennic::sys {

SpawnOptions run_options(const SpawnOptions& options) {
    SpawnOptions plain;
    plain.program = options.program;
    plain.args = options.args;
    plain.working_dir = options.working_dir;
    plain.environment = options.environment;
    return plain;
}

}  // namespace fennic::sys
