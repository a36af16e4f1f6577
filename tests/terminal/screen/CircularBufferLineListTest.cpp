/*
 * Checks the ring of shared BufferLine pointers, and CircularList<int> at the end, using one-cell
 * lines named by a character and read back as a string by names(). The tests cover dropping the
 * oldest line on a full push, recycling in place without allocating, lazily filling empty slots
 * through makeEmpty, changing the capacity, rotating at every ring start and splicing, including
 * its change callback and overflow. The onLinePushed and onImagesRecycled hooks are counted to
 * show when each one fires.
 */
#include "terminal/screen/CircularBufferLineList.hpp"
#include "terminal/screen/CircularList.hpp"
#include "terminal/screen/Log.hpp"

#include "tests/support/AllocationCounter.hpp"

#include "tests/terminal/screen/CellsAndImages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace corvix;
using namespace corvix::test;
using LinePtr = CircularBufferLineList::LinePtr;

namespace {

// A one-cell line holding `name`.
LinePtr line(char name)
{
    // A single cell, so cell 0 carries the whole name.
    auto l = std::make_shared<BufferLine>(1);
    CharData c;
    c.code = name;
    l->set(0, c);
    return l;
}

// The names of the ring's lines in logical order ('.' for a cleared line).
std::string names(CircularBufferLineList& ring)
{
    std::string out;
    for (int i = 0; i < ring.count(); ++i) {
        // A recycled line comes back with code 0, shown as '.'.
        const int code = ring[i][0].code;
        out += code == 0 ? '.' : static_cast<char>(code);
    }
    return out;
}

CircularBufferLineList ringOf(const std::string& lines, int maxLength)
{
    // Pushing past maxLength drops the oldest lines, so ringOf("abcde", 3) holds "cde".
    CircularBufferLineList ring(maxLength);
    for (char c : lines) {
        ring.push(line(c));
    }
    return ring;
}

} // namespace

TEST(CircularBufferLineList, PushOnAFullRingDropsTheOldest)
{
    int pushes = 0;
    int withImages = 0;
    CircularBufferLineList ring(3);
    // Fires for every push, including one that drops a line, and reports whether the pushed line
    // holds images.
    ring.onLinePushed = [&](bool hasImages) {
        ++pushes;
        withImages += hasImages;
    };
    for (char c : std::string("abc")) {
        ring.push(line(c));
    }
    LinePtr d = line('d');
    d->attach(std::make_shared<FakeImage>());
    ring.push(d);
    EXPECT_EQ(names(ring), "bcd");
    EXPECT_EQ(ring.count(), 3);
    // Dropping 'a' moves the oldest line's slot from 0 to 1.
    EXPECT_EQ(ring.startIndex(), 1);
    EXPECT_EQ(pushes, 4);
    EXPECT_EQ(withImages, 1);
}

TEST(CircularBufferLineList, RecycleReusesTheOldestLineAndAllocatesNothing)
{
    CircularBufferLineList ring = ringOf("bcd", 3);
    ring[0].attach(std::make_shared<FakeImage>());
    int recycledWithImages = 0;
    ring.onImagesRecycled = [&] { ++recycledWithImages; };
    BufferLine* oldest = &ring[0];
    Attribute red;
    red.bg = Attribute::Color::ansi256(1);

    size_t allocations = 0;
    BufferLine* madeNewest = nullptr;
    {
        // Only allocations made while the counter is in scope are counted, which covers both
        // recycles.
        test::AllocationCounter counter;
        // recycle moves the oldest line object to the newest position, clears it with the red fill
        // and drops its images; the hook fires once because only 'b' had images.
        madeNewest = &ring.recycle(red);
        ring.recycle(red);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(names(ring), "d..");
    EXPECT_EQ(&ring[1], oldest);
    EXPECT_EQ(ring[1][0].attribute, red);
    EXPECT_FALSE(ring[1].images().has_value());
    // The returned reference is the reused object, now at index 1 after 'c' was recycled too.
    EXPECT_EQ(madeNewest, oldest);
    EXPECT_EQ(recycledWithImages, 1);
}

TEST(CircularBufferLineList, EmptySlotsAreFilledByTheFactoryWithTheSlotNumber)
{
    CircularBufferLineList ring = ringOf("ab", 4);
    // Raising the count past the pushed lines leaves slots 2 and 3 empty.
    ring.setCount(4);
    std::vector<int> slots;
    // makeEmpty runs on first access to an empty slot and receives its slot number; the stored
    // result means a second read calls it no more.
    ring.makeEmpty = [&](int slot) {
        slots.push_back(slot);
        return line('*');
    };
    EXPECT_EQ(names(ring), "ab**");
    EXPECT_EQ(slots, (std::vector<int>{2, 3}));
    EXPECT_EQ(names(ring), "ab**");
    EXPECT_EQ(slots.size(), 2u);
}

TEST(CircularBufferLineList, MaxLengthChangeKeepsLogicalIndices)
{
    CircularBufferLineList ring = ringOf("abcde", 3); // holds cde, startIndex 2
    // Growing lays the lines out from slot 0, so startIndex resets to 0 while the logical order
    // "cde" is kept.
    ring.setMaxLength(5);
    EXPECT_EQ(ring.startIndex(), 0);
    EXPECT_EQ(names(ring), "cde");
    ring.push(line('f'));
    ring.push(line('g'));
    EXPECT_EQ(names(ring), "cdefg");
    ring.setCount(2);
    // The count is lowered first, so the smaller capacity holds exactly the kept lines "cd".
    ring.setMaxLength(2);
    EXPECT_EQ(names(ring), "cd");
}

TEST(CircularBufferLineList, RotateMovesEachLineOnceWhereverTheRingStarts)
{
    // Every start of the ring's slots, so that ranges lie in one piece or wrap round the end;
    // the result must be the rotation of the names, with the same line objects.
    struct Case {
        int first, last, shift;
    };
    // The cases include shift 0, a shift equal to the range length (6), which the modulo turns
    // into no change, and a one-line range.
    const Case cases[] = {{1, 4, 1}, {1, 4, 3}, {0, 5, 1}, {0, 5, 5}, {2, 5, 2}, {0, 2, 0}, {3, 3, 1}, {0, 5, 6}};
    for (int start = 0; start < 6; ++start) {
        for (const Case& c : cases) {
            // Pushing past the capacity moves the slot of the oldest line.
            CircularBufferLineList ring = ringOf(std::string(static_cast<size_t>(start), 'z') + "abcdef", 6);
            ASSERT_EQ(ring.startIndex(), start);
            std::vector<const BufferLine*> objects;
            for (int i = 0; i < 6; ++i) objects.push_back(&ring[i]);
            ring.rotate(c.first, c.last, c.shift);

            std::string expected = "abcdef";
            // Reference rotation left by shift modulo the range length: {1, 4, 1} turns "abcdef"
            // into "acdebf".
            std::rotate(expected.begin() + c.first, expected.begin() + c.first + c.shift % (c.last - c.first + 1),
                        expected.begin() + c.last + 1);
            EXPECT_EQ(names(ring), expected) << "start " << start << " first " << c.first << " shift " << c.shift;
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(&ring[i], objects[static_cast<size_t>(expected[static_cast<size_t>(i)] - 'a')]);
                // A use count of 1 shows that rotate keeps no extra references to any line.
                EXPECT_EQ(ring.getLine(i).use_count(), 1);
            }
        }
    }
}

TEST(CircularBufferLineList, SpliceDeletesInsertsAndReportsChangedIndices)
{
    CircularBufferLineList ring = ringOf("abcde", 8);
    std::vector<int> changed;
    const LinePtr items[] = {line('X'), line('Y')};
    // Replaces 'b' and 'c' at index 1 with 'X' and 'Y'; the callback reports each index as the
    // splice touches it, in the order listed and with repeats.
    ring.splice(1, 2, items, [&](int i) { changed.push_back(i); });
    EXPECT_EQ(names(ring), "aXYde");
    EXPECT_EQ(changed, (std::vector<int>{1, 2, 4, 3, 1, 2}));

    // Removing the last line with no items shortens the ring to four.
    ring.splice(4, 1, {});
    EXPECT_EQ(names(ring), "aXYd");
}

TEST(CircularBufferLineList, SpliceIntoAFullRingDropsTheOldest)
{
    CircularBufferLineList ring = ringOf("abcd", 4);
    const LinePtr items[] = {line('X'), line('Y')};
    // Inserting two lines gives "abcXYd", six lines in a ring of four, so the two oldest are
    // dropped and startIndex moves to 2.
    ring.splice(3, 0, items);
    EXPECT_EQ(ring.startIndex(), 2);
    EXPECT_EQ(ring.count(), 4);
    EXPECT_EQ(names(ring), "cXYd");

    // Inserting where the dropped lines are: what falls off the top is the oldest of the
    // combined list, including leading items, and no kept line is lost or duplicated.
    ring = ringOf("abcd", 4);
    // "aXYbcd" loses its two oldest, 'a' and 'X', leaving "Ybcd".
    ring.splice(1, 0, items);
    EXPECT_EQ(names(ring), "Ybcd");
    ring = ringOf("abcd", 4);
    // Inserting 'X' at the front makes it the oldest, so it is the one dropped and the ring is
    // unchanged.
    ring.splice(0, 0, std::span<const LinePtr>(items, 1));
    EXPECT_EQ(names(ring), "abcd");
}

TEST(CircularList, PushDropsTheOldestAndFactoryFillsGaps)
{
    CircularList<int> list(3);
    for (int v : {1, 2, 3, 4}) {
        list.push(v);
    }
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[2], 4);

    CircularList<int> sparse(4);
    sparse.push(7);
    sparse.setCount(3);
    // The factory fills slots 1 and 2 lazily with the negated slot number.
    sparse.makeEmpty = [](int slot) { return -slot; };
    EXPECT_EQ(sparse[0], 7);
    EXPECT_EQ(sparse[2], -2);
}
