/*
 * Joins an error's message and number, as in "No such file or directory (os error 2)".
 */
#include "sys/system_error.h"

namespace fennic::sys {

std::string system_error_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace fennic::sys
