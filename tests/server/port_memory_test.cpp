// The rule that keeps the page's origin from one start to the next, and the
// small file that carries the port between starts.
#include "server/port_memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace fennic::server {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Two value-parameterised tables and two tests on real files check how a port from 5000 to 5010 is
// chosen, written and read back. The first table drives choose_port with a probe that records the
// ports it is asked about; the second feeds strings to parse_remembered_port. The file tests then
// take a port through remember_port and read_remembered_port in a temporary folder of their own,
// so no state passes from one test to the next.
struct ChoiceCase {
    const char* name;
    std::optional<std::uint16_t> remembered;
    // Ports the probe reports as in use; a port not listed here counts as free.
    std::set<std::uint16_t> taken;
    std::optional<std::uint16_t> expected;
};

// gtest finds this overload by the argument's type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class PortChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PortChoice, TriesTheRememberedPortFirstAndOtherwiseTheLowestFree) {
    const ChoiceCase& c = GetParam();
    SCOPED_TRACE(c.name);
    std::vector<std::uint16_t> asked;
    // The probe answers from the table and also records the question. With 5001 remembered and
    // taken it says no to 5001, and the expected choice is then 5000.
    const auto chosen = choose_port(c.remembered, [&](std::uint16_t port) {
        asked.push_back(port);
        return c.taken.count(port) == 0;
    });
    EXPECT_EQ(chosen, c.expected);
    // Nothing outside the range is ever asked about, and no port twice.
    std::set<std::uint16_t> unique(asked.begin(), asked.end());
    // A remembered port that was refused has to be left out when the range is walked: with 5003
    // remembered and everything taken, asking for it again would make the list longer than the
    // set.
    EXPECT_EQ(unique.size(), asked.size());
    for (std::uint16_t port : asked) {
        EXPECT_GE(port, 5000);
        EXPECT_LE(port, 5010);
    }
}

const std::set<std::uint16_t> kAll = {5000, 5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010};

// Test names may hold only letters, digits and underscores, so the cases are numbered by index and
// the readable name reaches the output through PrintTo and SCOPED_TRACE.
INSTANTIATE_TEST_SUITE_P(
    PortMemory, PortChoice,
    ::testing::Values(
        ChoiceCase{"nothing remembered, all free: the lowest", std::nullopt, {}, 5000},
        ChoiceCase{"nothing remembered, 5000 taken", std::nullopt, {5000}, 5001},
        ChoiceCase{"remembered and free although lower ports are free too", 5001, {}, 5001},
        ChoiceCase{"remembered at the top of the range", 5010, {5000}, 5010},
        ChoiceCase{"remembered but taken: the lowest free", 5001, {5001}, 5000},
        ChoiceCase{"remembered and the lowest both taken", 5000, {5000, 5001}, 5002},
        ChoiceCase{"remembered below the range: ignored", 4999, {}, 5000},
        ChoiceCase{"remembered above the range: ignored", 5011, {5000}, 5001},
        ChoiceCase{"only the remembered one free", 5007,
                   {5000, 5001, 5002, 5003, 5004, 5005, 5006, 5008, 5009, 5010}, 5007},
        ChoiceCase{"everything taken", 5003, kAll, std::nullopt},
        ChoiceCase{"everything taken, nothing remembered", std::nullopt, kAll, std::nullopt}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

struct TextCase {
    const char* text;
    std::optional<std::uint16_t> expected;
};

// PrintToString shows control characters as escapes, so "5001\n" and "5001\r\n" can be told apart
// in a failure.
void PrintTo(const TextCase& c, std::ostream* os) { *os << testing::PrintToString(std::string(c.text)); }

class RememberedPortText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RememberedPortText, OnlyThePortsOwnDigitsCount) {
    EXPECT_EQ(parse_remembered_port(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// One newline at the end is optional; a leading zero, a sign, a blank or a carriage return gives
// no port. 65537 and 105001 do not fit in sixteen bits and must be refused, not cut down.
INSTANTIATE_TEST_SUITE_P(PortMemory, RememberedPortText,
                         ::testing::Values(TextCase{"5001\n", 5001}, TextCase{"5001", 5001}, TextCase{"5000\n", 5000},
                                           TextCase{"5010\n", 5010}, TextCase{"", std::nullopt},
                                           TextCase{"\n", std::nullopt}, TextCase{"4999\n", std::nullopt},
                                           TextCase{"5011\n", std::nullopt}, TextCase{"65537", std::nullopt},
                                           TextCase{"105001", std::nullopt}, TextCase{"05001", std::nullopt},
                                           TextCase{" 5001", std::nullopt}, TextCase{"5001 ", std::nullopt},
                                           TextCase{"5001\n\n", std::nullopt}, TextCase{"+5001", std::nullopt},
                                           TextCase{"50x1", std::nullopt}, TextCase{"5001\r\n", std::nullopt}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST(PortMemory, TheFileCarriesThePortToTheNextStart) {
    TempDir dir;
    const fs::path local = dir / "local" / "com.example";
    const fs::path file = remembered_port_path(local);
    EXPECT_EQ(file, local / "server-port");

    // Missing (and its folder too): nothing remembered.
    EXPECT_EQ(read_remembered_port(file), std::nullopt);

    // The folders above the file do not exist yet, so this call has to create them before it can
    // write.
    ASSERT_TRUE(remember_port(file, 5004));
    EXPECT_EQ(read_file(file), "5004\n");
    EXPECT_EQ(read_remembered_port(file), 5004);
    ASSERT_TRUE(remember_port(file, 5001));
    EXPECT_EQ(read_remembered_port(file), 5001);
    // Nothing else is left in the folder (no temporary file).
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(local)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"server-port"}));
}

TEST(PortMemory, AGarbledOrStrangeFileRemembersNothing) {
    TempDir dir;
    const fs::path file = dir / "server-port";
    // Four ways to be wrong: no digits, a valid port followed by 100 blanks, 1048576 fives, and a
    // well-formed number just above the range.
    for (const std::string& text : {std::string("garbage"), std::string("5001") + std::string(100, ' '),
                                    std::string(1 << 20, '5'), std::string("5012\n")}) {
        write_file(file, text);
        EXPECT_EQ(read_remembered_port(file), std::nullopt) << text.substr(0, 20);
    }
    // A folder at the file's name is not a port either, and cannot be
    // replaced by one.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(read_remembered_port(file), std::nullopt);
    EXPECT_FALSE(remember_port(file, 5001));
}

}  // namespace
}  // namespace fennic::server
