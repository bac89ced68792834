/*
 * Arms the kernel's parent-death signal, which an ordinary exec keeps.
 */
#include "sys/linux/parent_death.h"

#include <signal.h>
#include <sys/prctl.h>

namespace fennic::sys {

bool kill_when_parent_ends() { return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0; }

}  // namespace fennic::sys
