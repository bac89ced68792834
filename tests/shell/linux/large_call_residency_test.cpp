// How much of a large call's buffer is resident while its text arrives: the
// kernel's residency map (mincore) and the C library's threshold for fresh
// mappings (mallopt) tell it here.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/large_call.h"
#include "shell/page.h"

namespace fennic::shell {
namespace {

// The bytes of [data, data + size) that are resident, counted by page.
std::size_t resident_bytes(const char* data, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + size;
    std::vector<unsigned char> pages((end - begin + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0) {
        ADD_FAILURE() << "mincore: " << std::strerror(errno);
        return size;
    }
    return static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; })) *
           page;
}

// Every buffer of a few hundred kilobytes on is fresh memory from the system
// here, as the largest are anyway: otherwise the C library may hand out
// pages of the heap that an earlier test touched, which are resident before
// this code writes a byte.
void fresh_buffers() { ::mallopt(M_MMAP_THRESHOLD, 256 * 1024); }

// The call text's buffer holds the bytes that have arrived, not the length
// declared for the call nor, without one, the largest call allowed: after
// the call's JSON and three bytes of raw text, and the space for the next
// read, far less of it is resident than its reservation (zero-filling the
// reservation made all of it resident).
constexpr std::size_t kResidentBound = 512 * 1024;
const std::string kSmallCallHead = R"({"cmd":"write_app_storage_item","args":{"key":"k"},"tail":"value"})" "\n";

TEST(LargeCallResidency, OnlyTheTextThatHasArrivedIsResident) {
    fresh_buffers();
    struct Case {
        const char* name;
        std::optional<std::size_t> declared;
    };
    const Case cases[] = {
        {"a whole call without a length", std::nullopt},
        {"a whole call of 1 MiB", std::size_t{1} << 20},
    };
    for (const auto& c : cases) {
        LargeCallBody body(c.declared);
        ASSERT_TRUE(body.append(kSmallCallHead + "abc").ok()) << c.name;
        ASSERT_FALSE(body.space().empty()) << c.name;  // the next read
        ASSERT_TRUE(body.tail().has_value()) << c.name;
        const std::string& tail = *body.tail();
        EXPECT_EQ(std::string_view(tail).substr(0, 3), "abc") << c.name;
        EXPECT_GE(tail.capacity(), c.declared.value_or(kMaxMessageBytes) - kSmallCallHead.size()) << c.name;
        EXPECT_LT(resident_bytes(tail.data(), tail.capacity()), kResidentBound) << c.name;

        // The rest arrives into the same reservation: the text never moves.
        const char* reserved = tail.data();
        const std::string rest(c.declared ? *c.declared - kSmallCallHead.size() - 3 : 3 * 1024 * 1024 + 7, 'r');
        ASSERT_TRUE(body.append(rest).ok()) << c.name;
        ASSERT_FALSE(body.space().empty()) << c.name;
        ASSERT_TRUE(body.commit(0).ok()) << c.name;
        body.finish();
        EXPECT_EQ(body.tail()->data(), reserved) << c.name;
        EXPECT_EQ(*body.tail(), "abc" + rest) << c.name;
    }
}

// A call opened for the largest size, as a call in pieces is.
TEST(LargeCallResidency, OnlyTheFirstPieceThatHasArrivedOfALargeCallIsResident) {
    fresh_buffers();
    PageRegistry pages("main", nullptr);
    const auto page = pages.page_for("11111111111111111111111111111111");
    OpenLargeCalls calls;
    auto opened = calls.open(page, kMaxMessageBytes);
    ASSERT_TRUE(opened.ok()) << opened.error();
    LargeCallBody& body = opened->call->body;
    ASSERT_TRUE(body.append(kSmallCallHead + "abc").ok());
    ASSERT_FALSE(body.space().empty());  // the next read
    ASSERT_TRUE(body.tail().has_value());
    const std::string& tail = *body.tail();
    EXPECT_GE(tail.capacity(), kMaxMessageBytes - kSmallCallHead.size());
    EXPECT_LT(resident_bytes(tail.data(), tail.capacity()), kResidentBound);
}


}  // namespace
}  // namespace fennic::shell
