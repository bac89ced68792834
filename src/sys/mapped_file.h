#pragma once
// A whole file's bytes, read-only, mapped into memory rather than copied onto
// the heap: the pages come from the file cache as they are read and the
// system may drop them again at any time, so reading a gigabyte through the
// mapping costs no gigabyte of the program's own memory.
// Implementations: Linux: sys/posix/mapped_file.cpp; Windows: sys/win32/mapped_file.cpp.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "common/result.h"

namespace fennic::sys {

class MappedFile {
public:
    // The file as it is now; the caller keeps it from changing while mapped.
    static Result<MappedFile> open(const std::filesystem::path& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();

    // Valid while the object lives; empty for an empty file.
    std::span<const std::uint8_t> bytes() const;

    struct Native;  // the platform's mapping

private:
    explicit MappedFile(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace fennic::sys
