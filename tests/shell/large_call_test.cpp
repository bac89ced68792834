// The large-call request without a window: how its stamp is read, how the
// call text is collected and split, how a call in pieces is put together,
// and who is admitted through it. How much of a call's buffer is resident
// is Linux's to tell (linux/large_call_residency_test.cpp).
#include "shell/large_call.h"

#include "shell/admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "shell/capability.h"

namespace fennic::shell {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
// Three lines, each ended by a newline. The last newline belongs to the stamp: the reader test
// below expects it back as part of it.
const std::string kStamp = std::string("http://127.0.0.1:5000\n1\n") + kToken + "\n";

// Feeds `body` to a collector in pieces of `piece` bytes, as WebKit's stream
// might hand it over.
struct Collected {
    // When a commit is refused, its error is kept here and the other two fields stay empty. An
    // absent tail means that the body had no newline after the JSON, while an empty string means
    // that nothing followed that newline.
    Result<void> outcome;
    std::string head;
    std::optional<std::string> tail;
};

// `declared` is the length announced beforehand, if any, and `exact` says whether it binds the
// sender or is merely a hint. Bytes go in by the collector's own protocol: ask for space, write
// into it, commit the count written.
Collected collect(const std::string& body, std::size_t piece, std::optional<std::size_t> declared, bool exact = false) {
    LargeCallBody collected(declared, exact);
    std::size_t at = 0;
    while (at < body.size()) {
        const auto space = collected.space();
        EXPECT_FALSE(space.empty());
        // The collector decides how much room it offers, so `piece` is an upper bound and a piece
        // may take several rounds.
        const std::size_t n = std::min({piece, space.size(), body.size() - at});
        std::memcpy(space.data(), body.data() + at, n);
        at += n;
        // A refused commit ends the feeding at once; the body is not finished and no parts are
        // read from it.
        if (auto committed = collected.commit(n); !committed) return {committed, {}, {}};
    }
    // The read that finds the end of the body.
    EXPECT_FALSE(collected.space().empty());
    // A commit of zero bytes is how a reader reports the end, and it has to succeed even when the
    // declared length has already been reached.
    EXPECT_TRUE(collected.commit(0).ok());
    collected.finish();
    return {{}, std::string(collected.head()), collected.tail()};
}

// The first newline ends the JSON and later ones belong to the raw text. Pieces of one byte make
// that newline arrive alone, and the largest size exceeds the whole body, so JSON and raw text may
// share a commit.
TEST(LargeCallBody, SplitsTheJsonFromTheRawTextInEveryPieceSize) {
    const std::string json = R"({"cmd":"x","args":{"a":1},"tail":"data"})";
    std::string raw(300000, 'A');
    raw[0] = 'B';
    raw[raw.size() - 1] = '\n';  // a newline inside the raw text is its own
    struct Case {
        const char* name;
        std::string body;
        std::string head;
        std::optional<std::string> tail;
    };
    const Case cases[] = {
        {"no raw text", json, json, std::nullopt},
        {"raw text", json + "\n" + raw, json, raw},
        {"empty raw text", json + "\n", json, std::string()},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, std::size_t{1} << 22}) {
            for (const auto declared : {std::optional<std::size_t>(c.body.size()), std::optional<std::size_t>()}) {
                // The length is binding whenever it is given, so this covers an exact length and
                // an unknown one; a length that is a mere hint is tested further down.
                const auto got = collect(c.body, piece, declared, declared.has_value());
                const std::string label = std::string(c.name) + ", pieces of " + std::to_string(piece) +
                                          (declared ? ", exact length" : ", length unknown");
                ASSERT_TRUE(got.outcome.ok()) << label << ": " << got.outcome.error();
                EXPECT_EQ(got.head, c.head) << label;
                EXPECT_EQ(got.tail, c.tail) << label;
            }
        }
    }
}

// Keeps the text it is given, in small reads, as a decoder would see it.
class KeepingDecoder final : public ArgumentDecoder {
public:
    // Offers five bytes at a time, placed right after the text kept so far. Both strings use the
    // same offsets: with 10 bytes kept, the buffer has 15 and the window covers bytes 10 to 14. A
    // larger piece of raw text therefore has to pass through many windows.
    std::span<char> space() override {
        buffer_.resize(kept_.size() + 5);
        return {buffer_.data() + kept_.size(), 5};
    }
    // The source offset is read before the append changes the size, so it points at the window
    // last handed out. `n` may not exceed the five bytes of that window.
    void commit(std::size_t n) override { kept_.append(buffer_.data() + kept_.size(), n); }
    // The span points into `kept_`, so it holds as long as the decoder lives and nothing more is
    // committed.
    Result<std::span<const std::uint8_t>> finish() override {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kept_.data()), kept_.size());
    }

private:
    std::string buffer_;
    std::string kept_;
};

// The collector asks a callback for a decoder, giving it the command and the tail's argument name
// from the JSON. A null answer leaves the raw text in the collector as the tail. Command and name
// both have to match, so one case differs in each.
TEST(LargeCallBody, TheRawTextGoesToTheDecoderThatTheCallsCommandAsksFor) {
    // The newline near the end must reach the decoder like any other byte.
    const std::string raw = std::string(100000, 'Q') + "\n,=";
    const struct {
        const char* name;
        std::string json;
        bool decoded;
    } cases[] = {
        {"asked for", R"({"cmd":"save","args":{"a":[1,{"b":2}]},"tail":"data"})", true},
        {"another argument", R"({"cmd":"save","args":{},"tail":"name"})", false},
        {"another command", R"({"cmd":"echo","args":{},"tail":"data"})", false},
    };
    for (const auto& c : cases) {
        const std::string body = c.json + "\n" + raw;
        for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 22}) {
            for (const auto declared : {std::optional<std::size_t>(body.size()), std::optional<std::size_t>()}) {
                const std::string label = std::string(c.name) + ", pieces of " + std::to_string(piece) +
                                          (declared ? ", exact length" : ", length unknown");
                // Records each question so that the count can be checked: the choice is made once
                // for a body, however many pieces it comes in.
                std::vector<std::string> asked;
                LargeCallBody collected(declared, declared.has_value(),
                                        [&](std::string_view command, std::string_view key, std::size_t expected) {
                                            asked.push_back(std::string(command) + "/" + std::string(key));
                                            // With a declared length the raw size is known as soon
                                            // as the JSON has ended: the total minus the JSON and
                                            // its newline. Without one there is no figure to hold
                                            // `expected` to.
                                            if (declared) {
                                                EXPECT_EQ(expected, raw.size()) << label;
                                            }
                                            return command == "save" && key == "data"
                                                       ? std::make_unique<KeepingDecoder>()
                                                       : nullptr;
                                        });
                for (std::size_t at = 0; at < body.size();) {
                    const auto space = collected.space();
                    const std::size_t n = std::min({piece, space.size(), body.size() - at});
                    std::memcpy(space.data(), body.data() + at, n);
                    at += n;
                    ASSERT_TRUE(collected.commit(n).ok()) << label;
                }
                // The read that finds the end of the body.
                EXPECT_FALSE(collected.space().empty());
                EXPECT_TRUE(collected.commit(0).ok());
                collected.finish();

                EXPECT_EQ(asked.size(), 1u) << label;
                EXPECT_EQ(collected.head(), c.json) << label;
                // The raw text ends up in one place: with a decoder there is no tail, and without
                // one the tail holds all of it.
                if (c.decoded) {
                    ASSERT_TRUE(collected.decoded().has_value()) << label;
                    EXPECT_FALSE(collected.tail().has_value()) << label;
                    EXPECT_EQ(collected.decoded()->key, "data");
                    // The collector's finish() leaves the decoder to be finished by its user.
                    // Comparing all bytes shows that none were lost or doubled between the
                    // five-byte windows.
                    const auto bytes = collected.decoded()->decoder->finish();
                    ASSERT_TRUE(bytes.ok());
                    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), raw) << label;
                } else {
                    EXPECT_FALSE(collected.decoded().has_value()) << label;
                    EXPECT_EQ(collected.tail(), raw) << label;
                }
            }
        }
    }
}

// The limit is checked twice: on the declared length before reading, and on the running total
// while reading, since the length may be absent or too small.
TEST(LargeCallBody, ABodyOverTheLimitIsRefusedBeforeOrWhileItIsRead) {
    const auto declared_too_large = check_large_call_request("POST", kMaxMessageBytes + 1);
    ASSERT_FALSE(declared_too_large.ok());
    EXPECT_EQ(declared_too_large.error(), "the call is too large: " + std::to_string(kMaxMessageBytes + 1) +
                                              " bytes, the limit is " + std::to_string(kMaxMessageBytes));
    // The limit itself is still allowed; one byte more is refused. An unknown length passes here
    // because the commits will count the bytes.
    EXPECT_TRUE(check_large_call_request("POST", kMaxMessageBytes).ok());
    EXPECT_TRUE(check_large_call_request("POST", std::nullopt).ok());
    // The method is compared with its case, so "post" is refused as well, with a length that would
    // otherwise pass.
    for (const char* method : {"GET", "PUT", "OPTIONS", "post", ""}) {
        const auto refused = check_large_call_request(method, 10);
        ASSERT_FALSE(refused.ok()) << method;
        EXPECT_EQ(refused.error(), "malformed bridge message") << method;
    }

    // A body that says nothing of its length, or claims less than it sends,
    // is cut off at the limit.
    for (const auto declared : {std::optional<std::size_t>(), std::optional<std::size_t>(100)}) {
        // `exact` is left at its default, so the claimed 100 bytes are a hint and going past them
        // is no error in itself.
        LargeCallBody collected(declared);
        std::size_t fed = 0;
        Result<void> outcome;
        while (outcome.ok() && fed <= kMaxMessageBytes) {
            const auto space = collected.space();
            const std::size_t n = std::min<std::size_t>(space.size(), 1 << 20);
            // The first chunk is all newlines, so the JSON part ends at once and what follows
            // counts as raw text. The limit is thus met in the tail, not in an endless JSON line.
            std::memset(space.data(), fed < 200 ? '\n' : 'x', n);
            fed += n;
            outcome = collected.commit(n);
        }
        ASSERT_FALSE(outcome.ok());
        // The error says "over" the limit and gives no size, as the full length of the body isn't
        // known at this point.
        EXPECT_EQ(outcome.error(), "the call is too large: over " + std::to_string(kMaxMessageBytes) +
                                       " bytes, the limit is " + std::to_string(kMaxMessageBytes));
        // The loop goes on with at most the limit fed and adds at most 1 MiB, so the refusal must
        // come within a single chunk past the limit.
        EXPECT_LE(fed, kMaxMessageBytes + (std::size_t{1} << 20));
    }
}

TEST(LargeCallBody, TheTextIsHeldOnceWhenItsLengthIsKnown) {
    // The buffer of the raw text is sized once from the declared length;
    // the read that finds the end of the body must not make it grow, which
    // would copy the whole text at the moment it is largest.
    const std::string json = R"({"cmd":"x","args":{},"tail":"data"})";
    // The odd five bytes keep the size off any round figure, so a buffer rounded up to whole
    // blocks would not match it by chance.
    const std::string raw(6 * 1024 * 1024 + 5, 'Q');
    const std::string text = json + "\n" + raw;
    for (const bool exact : {true, false}) {
        LargeCallBody collected(text.size(), exact);
        ASSERT_TRUE(collected.append(text).ok());
        // The address of the text is remembered here; the same address after finish() shows that
        // the text was not moved to another buffer.
        const char* before = collected.tail()->data();
        const auto probe = collected.space();
        // Once the declared bytes are in, the offer for the final read must stay small. A
        // full-sized chunk here would have to come from growing the buffer.
        EXPECT_LE(probe.size(), 4096u) << "exact " << exact;
        ASSERT_TRUE(collected.commit(0).ok());
        collected.finish();
        EXPECT_EQ(collected.tail()->data(), before) << "exact " << exact;
        // The unused room at the end stays below 4096 bytes on top of a raw text of some 6 MiB.
        EXPECT_LT(collected.tail()->capacity(), raw.size() + 4096) << "exact " << exact;
        EXPECT_EQ(*collected.tail(), raw) << "exact " << exact;
    }

    // More than declared: refused when the length is exact (a call in
    // pieces), kept when the declared length was only a hint.
    for (const bool exact : {true, false}) {
        LargeCallBody collected(text.size(), exact);
        ASSERT_TRUE(collected.append(text).ok());
        // All declared bytes are already in, so these five are surplus whatever the size of the
        // last piece.
        const auto more = collected.append("extra");
        if (exact) {
            ASSERT_FALSE(more.ok());
            EXPECT_EQ(more.error(), "the call's pieces are longer than the " + std::to_string(text.size()) +
                                        " bytes it declared");
        } else {
            ASSERT_TRUE(more.ok()) << more.error();
            collected.finish();
            EXPECT_EQ(*collected.tail(), raw + "extra");
        }
    }
}

// The bare address is a whole call, `total` opens a call in pieces, and `call` with `at` continues
// one. Numbers are plain decimal without sign, leading zero or trailing text, and ids are 32
// lowercase hex digits. An offset of 0 passes the parser; whether it fits the call is settled when
// the call is resumed.
TEST(LargeCallTarget, TheAddressNamesAWholeCallAFirstPieceOrANextPiece) {
    using Kind = LargeCallTarget::Kind;
    const std::string id(32, 'a');
    const std::string address(kLargeCallAddress);
    struct Case {
        std::string uri;
        std::optional<Kind> kind;  // nothing: refused
        std::size_t total = 0;
        std::size_t at = 0;
    };
    const Case cases[] = {
        {address, Kind::whole},
        {address + "?total=1", Kind::first_piece, 1},
        {address + "?total=" + std::to_string(kMaxMessageBytes), Kind::first_piece, kMaxMessageBytes},
        {address + "?call=" + id + "&at=0", Kind::next_piece, 0, 0},
        {address + "?call=" + id + "&at=4194304", Kind::next_piece, 0, 4194304},
        {address + "?total=0", std::nullopt},
        {address + "?total=" + std::to_string(kMaxMessageBytes + 1), std::nullopt},
        {address + "?total=", std::nullopt},
        {address + "?total=-5", std::nullopt},
        {address + "?total=+5", std::nullopt},
        {address + "?total=05", std::nullopt},
        {address + "?total=5&x=1", std::nullopt},
        {address + "?call=" + id, std::nullopt},
        {address + "?call=" + id + "&at=", std::nullopt},
        {address + "?call=" + id + "&at=1x", std::nullopt},
        {address + "?call=" + std::string(31, 'a') + "&at=0", std::nullopt},
        {address + "?call=" + std::string(32, 'A') + "&at=0", std::nullopt},
        {address + "?call=" + std::string(32, 'g') + "&at=0", std::nullopt},
        {address + "/", std::nullopt},
        {address + "#x", std::nullopt},
        {"fennic-call://bridge/other", std::nullopt},
        {"fennic-call://elsewhere/call", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_large_call_target(c.uri);
        if (!c.kind) {
            EXPECT_FALSE(parsed.ok()) << c.uri;
            // A refused address has no parsed value to look into.
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << c.uri << ": " << parsed.error();
        EXPECT_EQ(parsed->kind, *c.kind) << c.uri;
        // Fields that an address form doesn't carry stay at zero or empty: a next piece has no
        // total, and a first piece has neither an offset nor an id.
        EXPECT_EQ(parsed->total, c.total) << c.uri;
        EXPECT_EQ(parsed->at, c.at) << c.uri;
        EXPECT_EQ(parsed->call, *c.kind == Kind::next_piece ? id : "") << c.uri;
    }
}

// The reader may take in bytes beyond the stamp, and these must not be lost. What rest() returns
// plus what was never read has to equal everything after the third newline. With pieces of one
// byte rest() is empty; with larger ones it may hold part of the call.
TEST(StampReader, TheStampIsTheFirstThreeLinesInAnyReadSize) {
    const std::string after = "{\"cmd\":\"x\"}\nrest";
    const std::string body = kStamp + after;
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        StampReader reader;
        std::size_t at = 0;
        bool whole = false;
        // Reading stops as soon as a commit reports a whole stamp; the remaining bytes are for
        // whoever collects the call.
        while (!whole && at < body.size()) {
            const auto space = reader.space();
            ASSERT_FALSE(space.empty());
            const std::size_t n = std::min({piece, space.size(), body.size() - at});
            std::memcpy(space.data(), body.data() + at, n);
            at += n;
            const auto committed = reader.commit(n);
            ASSERT_TRUE(committed.ok()) << committed.error();
            whole = *committed;
        }
        ASSERT_TRUE(whole) << piece;
        EXPECT_EQ(reader.stamp(), kStamp) << piece;
        EXPECT_EQ(std::string(reader.rest()) + body.substr(at), after) << piece;
    }

    // A body that has no stamp within its first kilobyte is refused there.
    StampReader reader;
    // Starts as "no stamp yet", so the loop's first test passes before anything has been
    // committed.
    Result<bool> committed = false;
    std::size_t fed = 0;
    while (committed.ok() && !*committed && fed <= StampReader::kMaxStampBytes) {
        const auto space = reader.space();
        ASSERT_FALSE(space.empty());
        // Two newlines complete two lines and the third never ends, so the stamp stays unfinished
        // until the bound is reached.
        std::memset(space.data(), fed < 2 ? '\n' : 'x', 1);
        fed += 1;
        committed = reader.commit(1);
    }
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error(), "malformed bridge message");
    // The refusal comes with the very byte that fills the bound, not with one beyond it.
    EXPECT_EQ(fed, StampReader::kMaxStampBytes);
}

// A call in pieces as the shell puts it together: each piece is resumed,
// appended and let go as a request would be.
class CallsInPieces : public ::testing::Test {
protected:
    // Both pages belong to the same window, so a piece from `other` is refused for its page alone.
    CallsInPieces() : pages("main", nullptr) {
        page = pages.page_for("11111111111111111111111111111111");
        other = pages.page_for("22222222222222222222222222222222");
    }

    // The text of a call whose raw argument is `size` bytes of a pattern.
    static std::string call_text(std::size_t size) {
        std::string text = R"({"cmd":"echo","args":{},"tail":"data"})";
        text += '\n';
        // The bytes run from '!' to 'z', so the raw text has no newline of its own. The first term
        // repeats after 90 bytes; i / 977 shifts it, so a piece misplaced by a multiple of 90
        // still shows. At i = 977 the sum is 30288, the remainder 48 and the byte 'Q', where the
        // first term alone would give 'P'.
        for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('!' + (i * 31 + i / 977) % 90);
        return text;
    }

    // Opens a call of `text` with its first `first` bytes.
    OpenLargeCalls::Opened open(const std::string& text, std::size_t first) {
        // The whole length is declared at the start, although just the first piece is appended;
        // the call counts as complete when that many bytes have come.
        auto opened = calls.open(page, text.size());
        EXPECT_TRUE(opened.ok()) << opened.error();
        EXPECT_TRUE(opened->call->body.append(std::string_view(text).substr(0, first)).ok());
        // Marks the first piece as done. While the flag is set, resume() refuses a further piece
        // as one sent at the same time.
        opened->call->reading = false;
        return std::move(*opened);
    }

    // One more piece: resumed, appended, let go. The error of the first
    // step that refused it.
    Result<void> piece(const std::string& id, const std::shared_ptr<Page>& from, std::size_t at, std::string_view bytes) {
        // resume() checks id, page and offset before a byte is taken. A refusal here has already
        // ended a call that the id names, so there is nothing left to close.
        auto call = calls.resume(id, from, at);
        if (!call) return make_error(call.error());
        if (auto appended = (*call)->body.append(bytes); !appended) {
            // An append that fails doesn't remove the call by itself, so it is closed here;
            // otherwise it would go on counting as open.
            calls.close(id);
            return appended;
        }
        (*call)->reading = false;
        return {};
    }

    PageRegistry pages;
    std::shared_ptr<Page> page;
    std::shared_ptr<Page> other;
    OpenLargeCalls calls;
};

TEST_F(CallsInPieces, PiecesInOrderMakeTheCallByteForByte) {
    const std::string text = call_text(3 * 1024 * 1024 + 17);
    // The text has 3145784 bytes: 38 of JSON, a newline and the raw text. Pieces of 1 MiB leave 56
    // bytes for the last one, and a first piece of all but one byte leaves a single byte.
    for (std::size_t size : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20, text.size() - 1}) {
        auto opened = open(text, std::min(size, text.size()));
        EXPECT_EQ(opened.id.size(), 32u);
        EXPECT_EQ(opened.id.find_first_not_of("0123456789abcdef"), std::string::npos) << opened.id;
        for (std::size_t at = size; at < text.size(); at += size) {
            // Checked before each further piece, so a call that reported itself complete too early
            // would fail here.
            ASSERT_FALSE(opened.call->complete());
            const auto added = piece(opened.id, page, at, std::string_view(text).substr(at, size));
            ASSERT_TRUE(added.ok()) << added.error();
        }
        ASSERT_TRUE(opened.call->complete()) << size;
        // Completion doesn't remove a call: it stays listed until it is closed. The body remains
        // usable after that because `opened.call` shares its ownership.
        ASSERT_TRUE(calls.holds(opened.id, opened.call.get()));
        calls.close(opened.id);
        opened.call->body.finish();
        EXPECT_EQ(opened.call->body.head(), text.substr(0, text.find('\n'))) << size;
        ASSERT_TRUE(opened.call->body.tail().has_value());
        // Compared inside EXPECT_TRUE, so a mismatch doesn't print two texts of 3 MiB.
        EXPECT_TRUE(*opened.call->body.tail() == text.substr(text.find('\n') + 1)) << "pieces of " << size;
    }
    EXPECT_EQ(calls.size(), 0u);
}

// In each case one thing is wrong and the rest is as the call expects. A refused piece costs the
// whole call, except when its id names none, since then there is no call to end.
TEST_F(CallsInPieces, AWrongPieceIsRefusedAndEndsItsCall) {
    const std::string text = call_text(1000);
    const std::size_t first = 400;
    struct Case {
        const char* name;
        bool other_page;
        bool other_id;
        std::optional<std::size_t> at;  // nothing: where the call has got to
        bool still_reading;
        std::string error;
    };
    const Case cases[] = {
        {"another page", true, false, std::nullopt, false, "the piece comes from another page than its call"},
        {"a piece sent again", false, false, 0, false, "the piece starts at byte 0 but the call has 400 bytes so far"},
        {"a piece skipped", false, false, 800, false, "the piece starts at byte 800 but the call has 400 bytes so far"},
        {"two pieces at once", false, false, std::nullopt, true, "a piece of this call is still being read"},
        {"an id no call has", false, true, std::nullopt, false, "no call in pieces has this id"},
    };
    for (const auto& c : cases) {
        auto opened = open(text, first);
        // Setting the flag again stands for a first piece that is still arriving when the second
        // one comes.
        opened.call->reading = c.still_reading;
        const std::string id = c.other_id ? std::string(32, 'f') : opened.id;
        // Cases without an offset of their own use 400, the right one, so the refusal can't be
        // about the position.
        const auto refused = piece(id, c.other_page ? other : page, c.at.value_or(first),
                                   std::string_view(text).substr(first, 100));
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_EQ(refused.error(), c.error) << c.name;
        // The call has ended, unless the piece named none: the right piece
        // after it finds nothing.
        EXPECT_EQ(calls.holds(opened.id, opened.call.get()), c.other_id) << c.name;
        if (!c.other_id) {
            // This is the piece that would have completed the call, from the right page and at the
            // right byte; it fails because the call is gone.
            const auto after = piece(opened.id, page, first, std::string_view(text).substr(first));
            ASSERT_FALSE(after.ok()) << c.name;
            EXPECT_EQ(after.error(), "no call in pieces has this id") << c.name;
        }
        // Matters for the unknown-id case, whose call is still open and would otherwise count in
        // the size check at the end.
        calls.close(opened.id);
    }

    // A last piece longer than the call refuses the call.
    auto opened = open(text, first);
    // The text has 1039 bytes and 400 are in, so 639 are missing; this piece brings 640. The
    // offset is right, so it is the append that refuses.
    const auto longer = piece(opened.id, page, first, text.substr(first) + "!");
    ASSERT_FALSE(longer.ok());
    EXPECT_EQ(longer.error(), "the call's pieces are longer than the " + std::to_string(text.size()) + " bytes it declared");
    EXPECT_EQ(calls.size(), 0u);
}

TEST_F(CallsInPieces, ACallWhosePageEndsIsFreed) {
    const std::string text = call_text(2 * 1024 * 1024);
    auto opened = open(text, 1024 * 1024);
    // A weak pointer watches the call without keeping it alive. The test's own reference is
    // dropped below, so the registry of open calls is then the one that holds it.
    const std::weak_ptr<OpenLargeCall> held = opened.call;
    const std::string id = opened.id;
    opened.call.reset();
    ASSERT_FALSE(held.expired());

    // The window shows another document.
    pages.close_all();
    // Ending the pages and freeing their calls are two steps: close_ended() drops the calls whose
    // page has been closed, along with their half-filled buffers.
    calls.close_ended();
    EXPECT_TRUE(held.expired()) << "the buffer of the unfinished call is still held";
    EXPECT_EQ(calls.size(), 0u);
    const auto next = piece(id, page, 1024 * 1024, "x");
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error(), "no call in pieces has this id");
}

TEST_F(CallsInPieces, OnlyAFewCallsMayBeOpenAtOnceAndEachHasItsOwnId) {
    std::set<std::string> ids;
    for (std::size_t i = 0; i < OpenLargeCalls::kMaxOpen; ++i) {
        auto opened = calls.open(page, 100);
        ASSERT_TRUE(opened.ok()) << opened.error();
        // Equal ids would merge in the set, so its size shows that they are distinct.
        ids.insert(opened->id);
    }
    EXPECT_EQ(ids.size(), OpenLargeCalls::kMaxOpen);
    // Asked for by the other page, which has no call open: the bound is for all pages together.
    const auto refused = calls.open(other, 100);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "too many calls in pieces are open");
    // Uses a fresh set of calls, since the full one would refuse for its number of calls before
    // the size could be tested.
    const auto too_large = OpenLargeCalls().open(page, kMaxMessageBytes + 1);
    ASSERT_FALSE(too_large.ok());
    EXPECT_TRUE(too_large.error().starts_with("the call is too large: ")) << too_large.error();

    // Calls of a page that has ended make room.
    calls.close(*ids.begin());
    // The freed slot goes to the other page, so the set is full again and the next open has to
    // find room itself.
    ASSERT_TRUE(calls.open(other, 100).ok());
    page->close();
    // open() drops the calls of ended pages before it counts. Both calls left at the end belong to
    // `other`.
    EXPECT_TRUE(calls.open(other, 100).ok());
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(CallsInPieces, OnlySoManyLargeCallsAreReadAtOnce) {
    // Calls in pieces and whole calls being read share the view's bound.
    std::vector<std::unique_ptr<LargeCallPlace>> places;
    // These two calls stay open without their results being kept: the set of calls holds them, not
    // the caller.
    ASSERT_TRUE(calls.open(page, 100).ok());
    ASSERT_TRUE(calls.open(page, 100).ok());
    // Places are taken until they and the two calls in pieces reach the shared limit. Each place
    // counts as long as its object lives, hence the vector.
    while (places.size() + calls.size() < OpenLargeCalls::kMaxLargeCalls) {
        auto place = calls.read_whole();
        ASSERT_TRUE(place.ok()) << place.error();
        places.push_back(std::move(*place));
    }
    // reading() counts the whole calls and leaves out the two in pieces.
    EXPECT_EQ(calls.reading(), OpenLargeCalls::kMaxLargeCalls - 2);
    const std::string error = "too many large calls at once: the limit is " + std::to_string(OpenLargeCalls::kMaxLargeCalls);
    const auto whole = calls.read_whole();
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error(), error);
    // Both ways in meet the same limit with the same error, whichever kind filled it.
    const auto in_pieces = calls.open(other, 100);
    ASSERT_FALSE(in_pieces.ok());
    EXPECT_EQ(in_pieces.error(), error);

    // A call that has been read makes room, and so does the end of a page
    // with a call in pieces.
    places.pop_back();
    EXPECT_EQ(calls.reading(), OpenLargeCalls::kMaxLargeCalls - 3);
    // Takes the freed place, so the limit is reached again and the open below can succeed only
    // through the calls of the closed page.
    auto again = calls.read_whole();
    ASSERT_TRUE(again.ok()) << again.error();
    page->close();
    ASSERT_TRUE(calls.open(other, 100).ok());

    // A place may be let go after the view's calls have gone.
    auto gone = std::make_unique<OpenLargeCalls>();
    auto late = gone->read_whole();
    ASSERT_TRUE(late.ok());
    // The place outlives the object that handed it out, so giving it back must not reach into
    // freed memory.
    gone.reset();
    late->reset();
}

class LargeCallAdmission : public ::testing::Test {
protected:
    void SetUp() override {
        Capability capability;
        capability.identifier = "main-capability";
        capability.windows = {"main"};
        capability.remote_urls = {"http://localhost:*", "http://127.0.0.1:*"};
        auto made = CallerPolicy::from(capability);
        ASSERT_TRUE(made.ok()) << made.error();
        // The capability allows any port on both hosts; narrowing leaves port 5000, which is why
        // 5001 is refused below.
        policy = made->narrowed_to_port(5000);
        (void)pages.page_for(kRetired);
        // Retires the first page. The registry remembers its token as gone, which earns a
        // different error from a token it has never seen.
        pages.close_all();
        // Made known after close_all(), which would have ended this page too.
        live = pages.page_for(kLive);
    }

    static constexpr const char* kLive = "11111111111111111111111111111111";
    static constexpr const char* kRetired = "22222222222222222222222222222222";
    CallerPolicy policy;
    PageRegistry pages{"main", nullptr};
    std::shared_ptr<Page> live;
};

TEST_F(LargeCallAdmission, OnlyTheLivePagesOwnBridgeScriptGetsIn) {
    // A page that was shown before (kRetired) ended with a navigation; kLive
    // was made known afterwards, as the bridge script does before a large
    // call.
    struct Case {
        const char* name;
        std::string window;
        std::string origin;
        bool top;
        std::string token;
        // Absent stands for a request without the header, which is not the same as the header
        // value "null" of an opaque origin.
        std::optional<std::string> origin_header;
        std::string error;  // empty: admitted
    };
    const std::string refused_origin = "calls from the origin `http://127.0.0.1:5001` are not allowed by capability `main-capability`";
    const std::string mismatch = "the call's stamp does not match the origin of its request";
    const Case cases[] = {
        {"the live page", "main", "http://127.0.0.1:5000", true, kLive, "http://127.0.0.1:5000", ""},
        {"another port of this machine", "main", "http://127.0.0.1:5001", true, kLive, "http://127.0.0.1:5001",
         refused_origin},
        {"a foreign site", "main", "http://evil.example", true, kLive, "http://evil.example",
         "calls from the origin `http://evil.example` are not allowed by capability `main-capability`"},
        {"a frame", "main", "http://127.0.0.1:5000", false, kLive, "http://127.0.0.1:5000",
         "calls from a frame inside the page are not allowed"},
        {"another window", "second", "http://127.0.0.1:5000", true, kLive, "http://127.0.0.1:5000",
         "calls from the window `second` are not allowed by capability `main-capability`"},
        // A script that claims another allowed origin than its own.
        {"stamp and request disagree", "main", "http://localhost:5000", true, kLive, "http://127.0.0.1:5000",
         mismatch},
        {"no Origin header", "main", "http://127.0.0.1:5000", true, kLive, std::nullopt, mismatch},
        {"opaque request origin", "main", "http://127.0.0.1:5000", true, kLive, "null", mismatch},
        // Tokens that no live page of this window holds.
        {"a page navigated away from", "main", "http://127.0.0.1:5000", true, kRetired, "http://127.0.0.1:5000",
         "the page that made this call has gone away"},
        {"a guessed token", "main", "http://127.0.0.1:5000", true, "33333333333333333333333333333333",
         "http://127.0.0.1:5000", "the call names no page of this window"},
    };
    for (const auto& c : cases) {
        // Here the request's Origin header is part of the check: it has to agree with the origin
        // in the stamp. An absent header and "null" count as disagreement.
        const auto admitted = admit_call(
            policy, pages,
            {CallerStamp{c.window, c.origin, c.top}, c.token, false, true,
             c.origin_header ? std::optional<std::string_view>(*c.origin_header) : std::nullopt});
        if (c.error.empty()) {
            ASSERT_TRUE(admitted.ok()) << c.name << ": " << admitted.error();
            // The same page object has to come back, not merely some page that is admitted.
            EXPECT_EQ(*admitted, live) << c.name;
        } else {
            ASSERT_FALSE(admitted.ok()) << c.name;
            EXPECT_EQ(admitted.error(), c.error) << c.name;
        }
        // A page call has no Origin header; the rest of its admission is
        // the same.
        const auto known = admit_call(policy, pages, {CallerStamp{c.window, c.origin, c.top}, c.token, false});
        if (c.error.empty() || c.error == mismatch) {
            ASSERT_TRUE(known.ok()) << c.name << ": " << known.error();
            EXPECT_EQ(*known, live) << c.name;
        } else {
            ASSERT_FALSE(known.ok()) << c.name;
            EXPECT_EQ(known.error(), c.error) << c.name;
        }
    }
    // Admission never makes a page known.
    EXPECT_EQ(pages.pages().size(), 1u);
}

}  // namespace
}  // namespace fennic::shell
