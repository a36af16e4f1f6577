#include "app/Services/usage/SlotSums.hpp"
#include "app/Services/usage/TranscriptReplies.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace brisvane::UsageSelfAggregator;

namespace {

// What the table must answer, kept the plain way: every reply's places in the order found.
struct Reference {
    struct Reply {
        std::vector<ReplyOccurrence> places;
        bool shared = false;
    };
    std::map<std::string, Reply> replies;

    TranscriptReplies::Addition add(const std::string& id, const ReplyOccurrence& occurrence)
    {
        auto [entry, inserted] = replies.try_emplace(id);
        Reply& reply = entry->second;
        if (inserted) {
            reply.places.push_back(occurrence);
            return {TranscriptReplies::Added::first, {}};
        }
        for (const ReplyOccurrence& place : reply.places) {
            if (place.file == occurrence.file && place.slot == occurrence.slot) return {TranscriptReplies::Added::again, {}};
        }
        reply.places.push_back(occurrence);
        if (reply.shared) return {TranscriptReplies::Added::sharedAgain, {}};
        reply.shared = true;
        return {TranscriptReplies::Added::nowShared, reply.places.front()};
    }
    void forget(const std::vector<char>& dropped)
    {
        for (auto entry = replies.begin(); entry != replies.end();) {
            std::erase_if(entry->second.places, [&](const ReplyOccurrence& o) { return dropped[o.file] != 0; });
            entry = entry->second.places.empty() ? replies.erase(entry) : std::next(entry);
        }
    }
};

ReplyKey keyOf(const std::string& id)
{
    return replyKey("msg_" + id, "req_" + id);
}

} // namespace

// Adds and forgets at random, with tens of thousands of replies (so that the index grows and
// shrinks and entries move), some replies found in many slots: the table answers as the plain one.
TEST(TranscriptReplies, AnswersAsAPlainTableThroughGrowthAndForgetting)
{
    std::mt19937 random(6113);
    const auto pick = [&](uint32_t n) { return random() % n; };
    constexpr uint32_t kFiles = 8;
    TranscriptReplies table;
    Reference reference;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const int additions = round < 6 ? 20'000 : 2'000;
        for (int i = 0; i < additions; ++i) {
            // A few replies turn up in many slots; most once or twice.
            const bool busy = pick(50) == 0;
            const std::string id = busy ? "busy" + std::to_string(pick(3)) : std::to_string(pick(40'000));
            const ReplyOccurrence occurrence{uint32_t(pick(kFiles)), uint32_t(pick(4)), int64_t(busy ? pick(200) : pick(3)), int64_t(pick(1000))};
            const TranscriptReplies::Addition expected = reference.add(id, occurrence);
            const TranscriptReplies::Addition got = table.add(keyOf(id), occurrence);
            ASSERT_EQ(int(got.added), int(expected.added)) << id;
            if (expected.added == TranscriptReplies::Added::nowShared) {
                ASSERT_TRUE(got.firstOccurrence == expected.firstOccurrence);
            }
        }
        std::vector<char> dropped(kFiles, 0);
        for (int n = int(pick(4)); n > 0; --n) dropped[pick(kFiles)] = 1;
        if (round == 9) dropped.assign(kFiles, 1); // everything, once
        reference.forget(dropped);
        table.forget(dropped);

        ASSERT_EQ(table.size(), reference.replies.size());
        size_t shared = 0;
        for (const auto& [id, reply] : reference.replies) {
            const std::optional<TranscriptReplies::Found> found = table.find(keyOf(id));
            ASSERT_TRUE(found.has_value()) << id;
            ASSERT_EQ(found->shared, reply.shared) << id;
            ASSERT_TRUE(std::equal(found->occurrences.begin(), found->occurrences.end(), reply.places.begin(),
                                   reply.places.end()))
                << id;
            shared += reply.shared;
        }
        size_t visited = 0;
        table.forEachShared([&](uint32_t, std::span<const ReplyOccurrence>) { ++visited; });
        EXPECT_EQ(visited, shared);
        EXPECT_FALSE(table.find(keyOf("never added")).has_value());
    }
}

TEST(TranscriptReplies, KeysTellTheTwoIdsApart)
{
    // The old key, "message id" NUL "request id", made these two the same.
    EXPECT_NE(replyKey(std::string("a\0", 2), "b"), replyKey("a", std::string("\0b", 2)));
    EXPECT_NE(replyKey("ab", "c"), replyKey("a", "bc"));
    EXPECT_EQ(replyKey("msg_1", "req_1"), replyKey("msg_1", "req_1"));
    // Long ids are hashed whole.
    EXPECT_NE(replyKey(std::string(200, 'x') + "1", "r"), replyKey(std::string(200, 'x') + "2", "r"));
}

// Pairs in any order come out sorted and summed, whatever the order they came in.
TEST(SlotSums, AnyOrderGivesTheSameSortedSums)
{
    std::mt19937 random(15);
    std::map<std::pair<int64_t, uint32_t>, std::pair<int64_t, int64_t>> expected;
    SlotSums sums;
    for (int i = 0; i < 50'000; ++i) {
        // Mostly forward in time, with stretches going back.
        const int64_t slot = (i % 7 == 0) ? int64_t(random() % 5000) : i / 10;
        const uint32_t model = random() % 3;
        const int64_t tokens = int64_t(random() % 100) - 10;
        sums.add(slot, model, tokens, 1);
        expected[{slot, model}].first += tokens;
        expected[{slot, model}].second += 1;
    }
    const auto range = sums.range(100, 4000);
    auto want = expected.lower_bound({100, 0});
    for (const SlotSums::Entry& entry : range) {
        ASSERT_NE(want, expected.end());
        ASSERT_LT(want->first.first, 4000);
        EXPECT_EQ(entry.slot, want->first.first);
        EXPECT_EQ(entry.model, want->first.second);
        EXPECT_EQ(int64_t(entry.tokens), want->second.first);
        EXPECT_EQ(entry.lines, want->second.second);
        ++want;
    }
    EXPECT_TRUE(want == expected.end() || want->first.first >= 4000);
    // Merged in a few times, not once a line.
    EXPECT_LT(sums.entriesMerged(), 50'000 * 20);
}
