/*
 * Windows' constant answer: file names here follow the Windows rules.
 */
#include "sys/system_traits.h"

namespace fennic::sys {

bool windows_file_name_rules() { return true; }

}  // namespace fennic::sys
