// A whole file mapped for reading: its bytes as they are on disk, an empty
// file, and a file that is not there.
#include "sys/mapped_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace fennic::sys {
namespace {

TEST(MappedFile, GivesTheFilesBytes) {
    test::TempDir dir;
    std::string content(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7) ^ (i >> 8));
    struct Row {
        const char* name;
        std::string content;
    };
    for (const auto& row : {Row{"big.bin", content}, Row{"empty.bin", ""}, Row{"small.bin", "abc"}}) {
        SCOPED_TRACE(row.name);
        test::write_file(dir / row.name, row.content);
        auto mapped = MappedFile::open(dir / row.name);
        ASSERT_TRUE(mapped.ok()) << mapped.error();
        const auto bytes = mapped->bytes();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), row.content);
        // Moved, the mapping stays where it was.
        MappedFile moved(std::move(*mapped));
        EXPECT_EQ(moved.bytes().data(), bytes.data());
        EXPECT_EQ(moved.bytes().size(), row.content.size());
    }
}

TEST(MappedFile, MissingFileIsAnError) {
    test::TempDir dir;
    auto mapped = MappedFile::open(dir / "none.bin");
    ASSERT_FALSE(mapped.ok());
    EXPECT_TRUE(mapped.error().starts_with("cannot read ")) << mapped.error();
    EXPECT_NE(mapped.error().find("none.bin ("), std::string::npos) << mapped.error();
}

}  // namespace
}  // namespace fennic::sys
