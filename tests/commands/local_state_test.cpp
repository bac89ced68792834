// The app storage file's reading and writing rules, through the commands
// that the page calls, against real files in a temporary home.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/local_state.h"
#include "commands/storage_commands.h"
#include "commands/storage_support.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using testing::IsolatedHome;
using testing::kStorageFolder;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;
using namespace std::string_literals;

// The one path the tests expect the commands to use when given kStorageFolder. It is spelled out
// by hand instead of being asked from the code under test, so a change in where the store lives
// makes these tests fail.
fs::path state_file(const IsolatedHome& home) {
    return home.data / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json";
}

// One stored file and what reading it must give. When entries is empty the read must fail and the
// two error fields are compared; when it is set they are not looked at.
struct StoredFileCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    std::optional<LocalState> entries;  // expected entries, or nothing for a failure
    std::string error_prefix;           // expected error starts with this...
    std::string error_part = {};        // ...and contains this
    // GoogleTest finds this friend by argument lookup and prints the case name in failure messages
    // instead of the raw bytes.
    friend void PrintTo(const StoredFileCase& c, std::ostream* os) { *os << c.name; }
};

// These two prefixes must stay above kStoredFiles: globals in one source file are initialized in
// order, and the table builds its messages from them.
const std::string kParse = "Failed to parse local state file: ";
// The UTF-8 check comes before everything else, even the test for a blank file: two spaces
// followed by a cut-off sequence report offset 2 instead of counting as empty. Offsets here start
// at 0, while the parse errors count lines and columns from 1.
const std::string kRead = "Failed to read local state file: ";

// A wrong type is reported at the character where the value's type is settled: the opening bracket
// of an array or object, but the last character of a scalar, so null in {"a": null} gives column
// 10. Unicode spaces count as blank only when the whole file is blank; beside JSON they are
// errors. The explicit length 21 in NulAfterObject is 10 + 1 + 10 bytes; without it the string
// would end at the NUL and leave a valid store.
const StoredFileCase kStoredFiles[] = {
    {"NoFile", std::nullopt, LocalState{}, ""},
    {"Empty", std::string(), LocalState{}, ""},
    {"AsciiWhiteSpace", std::string(" \n\t\r \x0b\x0c"), LocalState{}, ""},
    {"NoBreakAndIdeographicSpace", std::string("\xC2\xA0 \xE3\x80\x80\n\xE2\x80\xA8"), LocalState{}, ""},
    {"Array", std::string("[]"), std::nullopt,
     kParse + "parse error at line 1, column 1: expected an object of string values, found an array"},
    {"Number", std::string("42"), std::nullopt,
     kParse + "parse error at line 1, column 2: expected an object of string values, found a number"},
    {"StringAtTop", std::string("\"x\""), std::nullopt,
     kParse + "parse error at line 1, column 3: expected an object of string values, found a string"},
    {"NumberValue", std::string("{\n  \"a\": 1\n}"), std::nullopt,
     kParse + "parse error at line 2, column 8: the value of \"a\" is a number, expected a string"},
    {"NestedValue", std::string("{\"a\": {\"b\": \"c\"}}"), std::nullopt,
     kParse + "parse error at line 1, column 7: the value of \"a\" is an object, expected a string"},
    {"NullValue", std::string("{\"a\": null}"), std::nullopt,
     kParse + "parse error at line 1, column 10: the value of \"a\" is null, expected a string"},
    {"ArrayValue", std::string("{\"a\": [\"x\"]}"), std::nullopt,
     kParse + "parse error at line 1, column 7: the value of \"a\" is an array, expected a string"},
    {"BadValueOverwrittenByDuplicate", std::string("{\"a\": true, \"a\": \"1\"}"), std::nullopt,
     kParse + "parse error at line 1, column 10: the value of \"a\" is a boolean, expected a string"},
    {"TrailingText", std::string("{\"a\": \"1\"} x"), std::nullopt, kParse + "parse error at line 1, column 12:",
     "expected end of input"},
    {"SecondObject", std::string("{}{}"), std::nullopt, kParse + "parse error at line 1, column 3:",
     "expected end of input"},
    {"TrailingNoBreakSpace", std::string("{\"a\": \"1\"}\xC2\xA0"), std::nullopt,
     kParse + "parse error at line 1, column 11:"},
    {"LeadingNoBreakSpace", std::string("\xC2\xA0{}"), std::nullopt, kParse + "parse error at line 1, column 1:"},
    {"NulAfterObject", std::string("{\"a\": \"1\"}\0{\"b\": \"2\"}", 21), std::nullopt,
     kParse + "parse error at line 1, column 11: unexpected NUL character; expected end of input"},
    {"ByteOrderMark", std::string("\xEF\xBB\xBF{}"), std::nullopt,
     kParse + "parse error at line 1, column 1: unexpected byte-order mark; expected a JSON value"},
    {"Truncated", std::string("{\n  \"a\": \"1\",\n  \"b\": \"2"), std::nullopt, kParse + "parse error at line 3,"},
    {"InvalidUtf8", std::string("{\"a\": \"\xFF\"}"), std::nullopt,
     kRead + "stream did not contain valid UTF-8 (invalid byte at offset 7)"},
    {"OverlongUtf8", std::string("{\"a\": \"\xC0\xAF\"}"), std::nullopt,
     kRead + "stream did not contain valid UTF-8 (invalid byte at offset 7)"},
    {"EncodedSurrogate", std::string("{\"a\": \"\xED\xA0\x80\"}"), std::nullopt,
     kRead + "stream did not contain valid UTF-8 (invalid byte at offset 7)"},
    {"InvalidUtf8InWhiteSpace", std::string("  \xE3\x80"), std::nullopt,
     kRead + "stream did not contain valid UTF-8 (invalid byte at offset 2)"},
    {"DuplicateKeysLaterWins", std::string("{\"a\": \"1\", \"b\": \"x\", \"a\": \"2\"}"),
     LocalState{{"a", "2"}, {"b", "x"}}, ""},
    {"AnyJsonLayout", std::string("\r\n{\t\"k\" :\r\n \"v\" ,\"\":\"\"}  \n"), LocalState{{"k", "v"}, {"", ""}}, ""},
    {"Escapes",
     std::string(R"({"q\"k": "line\nbreak \"quoted\" \\ \/ \b\f\r\t \u00e9 \u0000 \ud83d\ude00"})"),
     LocalState{{"q\"k", "line\nbreak \"quoted\" \\ / \b\f\r\t \xC3\xA9 \0 \xF0\x9F\x98\x80"s}}, ""},
    {"RawNonAscii", std::string("{\"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\": \"\xE5\x80\xA4 \xE2\x9C\x93\"}"),
     LocalState{{"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", "\xE5\x80\xA4 \xE2\x9C\x93"}}, ""},
};

class StorageStoredFile : public ::testing::TestWithParam<StoredFileCase> {};

// Reads the stored file, then changes the store: after a failed read both
// changing commands report that same failure and leave the file byte for
// byte as it was; after a good read a write keeps every entry read (a
// duplicate key only once, with its later value) and adds the new one.
TEST_P(StorageStoredFile, ReadsAsEntriesOrFailsAndChangesOnlyAReadableStore) {
    const StoredFileCase& c = GetParam();
    TempDir tmp;
    // Declared after tmp, so it is destroyed before the folder it points into.
    IsolatedHome home(tmp.path());
    const fs::path file = state_file(home);
    // An empty string still writes a file, which is what separates the Empty case from NoFile.
    if (c.file) write_bytes(file, *c.file);

    const ReadAppStorageResult result = read_app_storage(kStorageFolder);
    if (c.file) {
        EXPECT_EQ(read_bytes(file), *c.file) << "a read never changes the file";
    } else {
        // Checks the topmost folder, so even an empty directory or a lock file left by the read
        // would fail.
        EXPECT_FALSE(fs::exists(home.data / "Pellor-Vant-Ressik")) << "a read of no file creates nothing";
    }

    if (!c.entries) {
        EXPECT_FALSE(result.success);
        // A failed read gives no map at all, so the caller can tell it from an empty store, which
        // gives an empty map.
        EXPECT_EQ(result.entries, std::nullopt);
        // Must be an ASSERT, because the lines below dereference the error.
        ASSERT_TRUE(result.error.has_value());
        // Only the start is compared, so a case may leave out the end of a long message.
        EXPECT_EQ(result.error->substr(0, c.error_prefix.size()), c.error_prefix) << *result.error;
        // An empty error_part is found at position 0, so cases that don't set it pass here.
        EXPECT_NE(result.error->find(c.error_part), std::string::npos) << *result.error;

        const CommandResult wrote = write_app_storage_item(kStorageFolder, "theme", "dark");
        const CommandResult removed = remove_app_storage_item(kStorageFolder, "a");
        EXPECT_FALSE(wrote.success);
        EXPECT_EQ(wrote.error, result.error);
        EXPECT_FALSE(removed.success);
        EXPECT_EQ(removed.error, result.error);
        // Dereferencing is fine in this branch because every failing case in the table has a file.
        EXPECT_EQ(read_bytes(file), *c.file);
        // Catches temporary files left behind by the refused changes. The lock is allowed but not
        // required.
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            EXPECT_TRUE(entry.path() == file || entry.path() == file.string() + ".lock")
                << "nothing but the state file (and the writers' lock) in its folder: " << entry.path();
        // The rest of the test dereferences c.entries, which is empty for these cases.
        return;
    }

    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.entries, c.entries);
    EXPECT_EQ(result.error, std::nullopt);

    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "added", "yes").success);
    LocalState expected = *c.entries;
    expected["added"] = "yes";
    EXPECT_EQ(read_app_storage(kStorageFolder).entries, expected);
    // The write also brings any odd layout into the encoder's form. For DuplicateKeysLaterWins the
    // file then holds "a": "2", "added": "yes" and "b": "x", in that order, with the first "a"
    // gone.
    EXPECT_EQ(read_bytes(file), *encode_local_state(expected));
}

// The case name becomes part of the test name, so names in the table must be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(StorageFiles, StorageStoredFile, ::testing::ValuesIn(kStoredFiles),
                         [](const auto& p) { return std::string(p.param.name); });

struct EncodingCase {
    const char* name;
    LocalState state;
    std::string bytes;
    friend void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }
};

const EncodingCase kEncodings[] = {
    {"Empty", {}, "{}"},
    {"OnePair", {{"a", "1"}}, "{\n  \"a\": \"1\"\n}"},
    {"TwoPairs", {{"a", "1"}, {"b", ""}}, "{\n  \"a\": \"1\",\n  \"b\": \"\"\n}"},
    {"ShortEscapes", {{"k", "\"\\\b\f\n\r\t"}}, "{\n  \"k\": \"\\\"\\\\\\b\\f\\n\\r\\t\"\n}"},
    {"OtherControlsInLowerCaseHex", {{"k", std::string("\x00\x01\x1a\x1f", 4)}},
     "{\n  \"k\": \"\\u0000\\u0001\\u001a\\u001f\"\n}"},
    {"SlashDeleteAndNonAsciiRaw", {{"k/\x7f", "\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 /"}},
     "{\n  \"k/\x7f\": \"\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 /\"\n}"},
    {"EscapedKey", {{"line\nkey \"q\"", "v"}}, "{\n  \"line\\nkey \\\"q\\\"\": \"v\"\n}"},
};

class StorageEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(StorageEncoding, WritesExactBytesThatReadBackUnchanged) {
    const EncodingCase& c = GetParam();
    TempDir tmp;
    IsolatedHome home(tmp.path());
    // Calls the store function directly, so the map is written whole instead of entry by entry.
    ASSERT_TRUE(write_local_state(kStorageFolder, c.state));
    EXPECT_EQ(read_bytes(state_file(home)), c.bytes);
    // nlohmann's own indented output is the same text.
    EXPECT_EQ(c.bytes, nlohmann::json(c.state).dump(2));
    const auto back = read_local_state(kStorageFolder);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.state);
}

INSTANTIATE_TEST_SUITE_P(StorageStates, StorageEncoding, ::testing::ValuesIn(kEncodings),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(StorageEncodingFailure, TextThatIsNotUtf8CannotBeSerialisedAndNothingIsWritten) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    // A good entry is stored first, so the last check compares against real content and would
    // notice a file that was emptied or replaced.
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "kept", "1").success);
    const std::string before = read_bytes(state_file(home));

    const CommandResult result = write_app_storage_item(kStorageFolder, "bad", "ok \xFF");
    EXPECT_FALSE(result.success);
    // The index counts bytes within the value, not within the file: o, k and the space are 0 to 2,
    // so 0xFF is at 3.
    EXPECT_EQ(result.error, "Failed to serialize local state data: invalid UTF-8 byte at index 3: 0xFF");
    EXPECT_EQ(read_bytes(state_file(home)), before);
}

}  // namespace
}  // namespace fennic::commands
