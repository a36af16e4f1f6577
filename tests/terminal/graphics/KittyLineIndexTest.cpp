/*
 * Tests KittyLineIndex, which keeps entries of row, image and placement key, and serial, and
 * shifts their rows as lines are removed or inserted. Each scroll case builds the same five
 * entries, applies one change, then reads the index two ways: visitAll for the row view and
 * visitKey for each key. The two views must agree. A second test checks that syncedRow keeps the
 * row an entry had before shifts until markChecked resets it, that a visitor returning false ends
 * the visit, and that erase drops one entry.
 */
#include "terminal/engine/KittyLineIndex.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

using namespace corvix;

namespace {

using Rows = std::vector<std::pair<int, uint32_t>>; // (row, placement id) top first

// Collects every entry through visitAll; the expected lists are written top row first, so they
// also check visitAll's order.
Rows rowsOf(const KittyLineIndex& index)
{
    Rows rows;
    index.visitAll([&](const KittyLineIndex::Line& line) {
        rows.emplace_back(line.row, line.key.placementId);
        return true;
    });
    return rows;
}

} // namespace

TEST(KittyLineIndex, ScrollsMoveTheRowsAfterTheChange)
{
    const struct {
        const char* name;
        // A plain function pointer: the lambdas in the table capture nothing, so they convert to
        // it.
        void (*scroll)(KittyLineIndex&);
        Rows rows;
    } cases[] = {
        {"oldest line dropped", [](KittyLineIndex& i) { i.lineRemoved(0); }, {{0, 2}, {1, 3}, {4, 4}, {6, 5}}},
        {"line in the middle removed", [](KittyLineIndex& i) { i.lineRemoved(2); }, {{0, 1}, {1, 2}, {4, 4}, {6, 5}}},
        {"line removed where none is listed", [](KittyLineIndex& i) { i.lineRemoved(3); },
         {{0, 1}, {1, 2}, {2, 3}, {4, 4}, {6, 5}}},
        {"line inserted", [](KittyLineIndex& i) { i.lineInserted(2); }, {{0, 1}, {1, 2}, {3, 3}, {6, 4}, {8, 5}}},
        // A region scroll: its top line leaves, a new line comes in at its bottom (row 5).
        {"region scrolled",
         [](KittyLineIndex& i) {
             // From the five entries, removing row 2 drops placement 3 and moves rows 5 and 7 up
             // to 4 and 6. Inserting at 5 then pushes only the entry at 6 down to 7; the one at 4
             // stays.
             i.lineRemoved(2);
             i.lineInserted(5);
         },
         {{0, 1}, {1, 2}, {4, 4}, {7, 5}}},
        // A full ring with a region at the top: the oldest line goes, the new line lands at 4.
        {"full ring, region at the top",
         [](KittyLineIndex& i) {
             i.lineRemoved(0);
             i.lineInserted(4);
         },
         {{0, 2}, {1, 3}, {5, 4}, {7, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KittyLineIndex index;
        // Serial 100 + placement id gives each entry its own serial, so the key view can tell
        // whether an entry kept its serial through the shift.
        for (const auto& [row, id] : Rows{{0, 1}, {1, 2}, {2, 3}, {5, 4}, {7, 5}}) index.add(row, {1, id}, 100 + id);
        c.scroll(index);
        EXPECT_EQ(rowsOf(index), c.rows);
        // The key view agrees with the row view.
        for (const auto& [row, id] : c.rows) {
            Rows ofKey;
            index.visitKey({1, id}, [&ofKey, placement = id](const KittyLineIndex::Line& line) {
                ofKey.emplace_back(line.row, line.key.placementId);
                EXPECT_EQ(line.serial, 100 + placement);
                return true;
            });
            EXPECT_EQ(ofKey, (Rows{{row, id}}));
        }
    }
}

TEST(KittyLineIndex, RowsRememberWhereTheirRectanglesWereRight)
{
    KittyLineIndex index;
    index.add(5, {2, 1}, 7);
    index.add(6, {2, 1}, 8);
    // Two removals above both entries move them from rows 5 and 6 to 3 and 4, while their
    // syncedRow still reads 5 and 6.
    index.lineRemoved(0);
    index.lineRemoved(0);
    std::vector<std::pair<int, int>> seen; // (row, syncedRow)
    index.visitKey({2, 1}, [&](const KittyLineIndex::Line& line) {
        seen.emplace_back(line.row, line.syncedRow);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 5}, {4, 6}}));
    // After the check, the entry at row 3 reports syncedRow 3; the entry at row 4 keeps 6.
    index.markChecked(3, {2, 1}, 0, nullptr, true);
    seen.clear();
    // Stops when told to.
    index.visitKey({2, 1}, [&](const KittyLineIndex::Line& line) {
        seen.emplace_back(line.row, line.syncedRow);
        return false;
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 3}}));
    // Erasing by row and key removes only that entry, leaving the one at row 4.
    index.erase(3, {2, 1});
    EXPECT_EQ(index.size(), 1u);
}
