// The one-entry edits of the stored text against the whole-map encoder and
// against nlohmann's own indented output: after every edit the text must be
// byte for byte what encoding the changed map gives.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/local_state.h"
#include "commands/local_state_text.h"

namespace fennic::commands {
namespace {
using namespace std::string_literals;

// The text the stored file must hold for `state`, by two independent roads.
std::string expected_text(const LocalState& state) {
    const auto ours = encode_local_state(state);
    EXPECT_TRUE(ours) << ours.error();
    const std::string library = nlohmann::json(state).dump(2);
    EXPECT_EQ(*ours, library) << "the whole-map encoder no longer writes what nlohmann writes";
    return library;
}

// Keys and values where an edit can go wrong: escapes whose written order
// differs from the bytes' order ("\n" is 0x0A but is written as a backslash,
// 0x5C), keys that are prefixes of others, quotes and separators inside
// strings, control characters, DEL, non-ASCII of every length, and empty
// strings.
const std::vector<std::string> kTrickyStrings = {
    "",
    "a",
    "ab",
    "a\n",
    "a\\",
    "a\"",
    "a\"b",
    "A",
    "\n",
    "\t",
    "\x01",
    "\x1f",
    "\x7f",
    " ",
    "\\",
    "\"",
    "/",
    "\\u0041",
    "\0"s,
    "a\0b"s,
    "x\",\n  \"y\": \"z",
    "\n}",
    ",",
    "\xC3\xA9",
    "\xE2\x9C\x93",
    "\xF0\x9F\x98\x80",
    "\xEF\xBF\xBF",
    "\xC2\x80",
    "zz",
    "~",
    std::string(300, 'l'),
};

// Every tricky string set as a key (with a tricky value) into stores made of
// the others, then removed again, one edit at a time.
TEST(StorageTextEdit, EachEditGivesTheTextOfTheChangedMap) {
    LocalState state;
    std::string text = expected_text(state);
    for (std::size_t i = 0; i < kTrickyStrings.size(); ++i) {
        const std::string& key = kTrickyStrings[i];
        const std::string& value = kTrickyStrings[(i * 7 + 3) % kTrickyStrings.size()];
        SCOPED_TRACE("set " + nlohmann::json(key).dump());
        auto edited = local_state_text_with(text, key, value);
        ASSERT_TRUE(edited) << edited.error();
        state[key] = value;
        ASSERT_EQ(*edited, expected_text(state));
        text = *edited;
    }
    // Replacing every value, in an order unrelated to the keys' order.
    for (std::size_t i = 0; i < kTrickyStrings.size(); ++i) {
        const std::string& key = kTrickyStrings[(i * 11) % kTrickyStrings.size()];
        SCOPED_TRACE("replace " + nlohmann::json(key).dump());
        auto edited = local_state_text_with(text, key, key + "!");
        ASSERT_TRUE(edited) << edited.error();
        state[key] = key + "!";
        ASSERT_EQ(*edited, expected_text(state));
        text = *edited;
    }
    for (std::size_t i = 0; i < kTrickyStrings.size(); ++i) {
        const std::string& key = kTrickyStrings[(i * 13 + 5) % kTrickyStrings.size()];
        SCOPED_TRACE("remove " + nlohmann::json(key).dump());
        state.erase(key);
        text = local_state_text_without(text, key);
        ASSERT_EQ(text, expected_text(state));
        // Removing it again changes nothing.
        ASSERT_EQ(local_state_text_without(text, key), text);
    }
    EXPECT_EQ(text, "{}");
}

// The edges of the layout: the first, a middle and the last line, the only
// line, and keys below, between and above all stored ones.
TEST(StorageTextEdit, EditsAtEveryPositionOfSmallStores) {
    const std::vector<std::string> stored = {"b", "d", "f"};
    const std::vector<std::string> probes = {"a", "b", "c", "d", "e", "f", "g", "", "b\0"s, "dd"};
    for (std::size_t size = 0; size <= stored.size(); ++size) {
        LocalState state;
        for (std::size_t i = 0; i < size; ++i) state[stored[i]] = "v" + stored[i];
        const std::string text = expected_text(state);
        for (const std::string& key : probes) {
            SCOPED_TRACE(std::to_string(size) + " entries, key " + nlohmann::json(key).dump());
            LocalState with = state;
            with[key] = "new";
            const auto set = local_state_text_with(text, key, "new");
            ASSERT_TRUE(set) << set.error();
            EXPECT_EQ(*set, expected_text(with));
            LocalState without = state;
            without.erase(key);
            EXPECT_EQ(local_state_text_without(text, key), expected_text(without));
        }
    }
}

// Many keys and a long run of random edits, compared after every step.
TEST(StorageTextEdit, ALongRunOfRandomEditsOnAThousandKeys) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto random_string = [&] {
        std::uniform_int_distribution<int> length(0, 6);
        std::uniform_int_distribution<std::size_t> pick(0, kTrickyStrings.size() - 1);
        std::uniform_int_distribution<int> letter('a', 'e');
        std::string s;
        for (int n = length(random); n > 0; --n) {
            if (random() % 4 == 0) {
                s += kTrickyStrings[pick(random)];
            } else {
                s += static_cast<char>(letter(random));
            }
        }
        return s;
    };
    LocalState state;
    for (int k = 0; k < 1000; ++k) state[random_string()] = random_string();
    std::string text = expected_text(state);
    for (int step = 0; step < 400; ++step) {
        // Half the edits hit a stored key, half a new (usually) one.
        std::string key = random_string();
        if (step % 2 == 0 && !state.empty()) {
            auto it = state.begin();
            std::advance(it, static_cast<long>(random() % state.size()));
            key = it->first;
        }
        if (random() % 3 == 0) {
            state.erase(key);
            text = local_state_text_without(text, key);
        } else {
            const std::string value = random_string();
            state[key] = value;
            auto edited = local_state_text_with(text, key, value);
            ASSERT_TRUE(edited) << edited.error();
            text = std::move(*edited);
        }
        ASSERT_EQ(text, expected_text(state)) << "after step " << step << ", key " << nlohmann::json(key).dump();
    }
}

// Text that is not UTF-8 fails with the message the whole-map encoder gives
// for the same map, the key checked before the value.
TEST(StorageTextEdit, TextThatIsNotUtf8FailsAsTheWholeMapEncoderFails) {
    struct Case {
        std::string key, value;
    };
    const Case cases[] = {
        {"ok", "bad \xFF"},         {"bad \xC0\xAF", "ok"}, {"\xED\xA0\x80", "\xFF"},
        {"k", "\xF4\x90\x80\x80"}, {"k", "\xE2\x9C"},
    };
    const LocalState stored = {{"a", "1"}, {"z", "2"}};
    const std::string text = *encode_local_state(stored);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        LocalState changed = stored;
        changed[c.key] = c.value;
        const auto whole = encode_local_state(changed);
        const auto edited = local_state_text_with(text, c.key, c.value);
        ASSERT_FALSE(whole);
        ASSERT_FALSE(edited);
        EXPECT_EQ(edited.error(), whole.error());
        EXPECT_EQ(edited.error().rfind("Failed to serialize local state data: invalid UTF-8 byte at index ", 0), 0u)
            << edited.error();
    }
}

}  // namespace
}  // namespace fennic::commands
