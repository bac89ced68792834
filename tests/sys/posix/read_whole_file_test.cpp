// Whole-file reads: the buffer is sized from the file's length, so files of
// no length, of a length the size guess gets right, and streams whose length
// is unknown (a pipe) must all come back byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "support/linux/reaping.h"
#include "support/temp_dir.h"
#include "sys/durable_file.h"

namespace fennic::sys {
namespace {

std::string random_bytes(std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

TEST(ReadWholeFile, RegularFilesOfAnyLengthComeBackExactly) {
    test::TempDir tmp;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        const auto file = tmp / ("file-" + std::to_string(size));
        const std::string bytes = random_bytes(size);
        test::write_file(file, bytes);
        const auto read = read_whole_file(file);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, bytes);
    }
}

// A pipe reports no length, so the buffer grows as the bytes arrive.
TEST(ReadWholeFile, AStreamOfUnknownLengthIsReadToItsEnd) {
    test::TempDir tmp;
    const auto fifo = tmp / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = random_bytes(300000);
    test::ReapGuard writer(::fork());
    ASSERT_GE(writer.pid(), 0);
    if (writer.pid() == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        std::size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(fd >= 0 ? 0 : 1);
    }
    const auto read = read_whole_file(fifo);
    const int status = writer.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->size(), bytes.size());
    EXPECT_EQ(*read, bytes);
}

TEST(ReadWholeFile, AMissingFileIsTheSystemsError) {
    test::TempDir tmp;
    const auto read = read_whole_file(tmp / "missing");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace fennic::sys
