#pragma once
// An exclusive lock between processes, held on a lock file for the life of
// the object. Processes that take the same file's lock run one at a time.
// Implementations: Linux: sys/posix/file_lock.cpp; Windows: sys/win32/file_lock.cpp.
#include <filesystem>
#include <memory>

#include "common/result.h"

namespace fennic::sys {

class FileLock {
public:
    virtual ~FileLock() = default;
};

// Creates the lock file when missing (its folder must exist) and waits until
// the lock is this process's.
Result<std::unique_ptr<FileLock>> lock_file(const std::filesystem::path& path);

}  // namespace fennic::sys
