#include "terminal/screen/CharData.hpp"
#include "terminal/screen/TinyAtom.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace corvix;

namespace {

std::string text(const TinyAtomTable& table, uint32_t code)
{
    const auto s = table.target(code);
    return s ? std::string(*s) : "<none>";
}

} // namespace

TEST(TinyAtomTest, LookupStoresAndReleaseRemoves)
{
    TinyAtomTable table;
    auto a = table.lookup("https://a");
    auto b = table.lookup("https://b");
    auto c = table.lookup("https://c");
    auto keep = table.lookup("https://keep");
    ASSERT_TRUE(a && b && c && keep);
    EXPECT_EQ(a->code(), 1u);
    EXPECT_EQ(b->code(), 2u);
    EXPECT_EQ(text(table, b->code()), "https://b");
    // A value already stored keeps its code: it is stored once.
    EXPECT_EQ(table.lookup("https://a"), a);
    EXPECT_EQ(table.count(), 4u);
    EXPECT_EQ(table.bytes(), 9u + 9u + 9u + 12u);

    CharData cell;
    cell.setPayload(*a);
    EXPECT_TRUE(cell.hasPayload());
    EXPECT_EQ(text(table, cell.payload.code()), "https://a");

    table.release(a->code());
    EXPECT_FALSE(table.target(a->code()));
    table.release(std::set<uint32_t>{b->code(), 0, 999});
    EXPECT_FALSE(table.target(b->code()));
    table.release(std::vector<uint32_t>{c->code()});
    EXPECT_FALSE(table.target(c->code()));
    EXPECT_EQ(table.bytes(), 12u);
    EXPECT_FALSE(table.target(0));

    // Released codes are handed out again; the empty value is a value like any other.
    auto d = table.lookup("");
    ASSERT_TRUE(d);
    EXPECT_LE(d->code(), 3u);
    EXPECT_EQ(text(table, d->code()), "");
    EXPECT_EQ(table.lookup(""), d);

    // Once every code is back, the table holds nothing and starts its codes again at 1.
    table.release(std::vector<uint32_t>{keep->code(), d->code()});
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.bytes(), 0u);
    EXPECT_EQ(table.heldBytes(), 0u);
    EXPECT_EQ(table.lookup("https://e")->code(), 1u);
}

TEST(TinyAtomTest, GivesNothingWhileAllCodesAreInUseThenReusesReleasedCodes)
{
    TinyAtomTable table(SIZE_MAX, 100);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(table.lookup(std::to_string(i))) << i;
    EXPECT_FALSE(table.lookup("one more"));
    EXPECT_EQ(text(table, 100), "99");

    // A released code comes back once, with the new value; releasing it twice does not let two
    // owners share it.
    table.release(uint32_t{7});
    table.release(uint32_t{7});
    auto reused = table.lookup("after release");
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->code(), 7u);
    EXPECT_EQ(text(table, reused->code()), "after release");
    EXPECT_FALSE(table.lookup("still full"));

    // Lower bounds leave what is stored; higher ones let look-ups on.
    table.setBounds(SIZE_MAX, 10);
    EXPECT_EQ(text(table, 50), "49");
    EXPECT_FALSE(table.lookup("still full"));
    table.setBounds(SIZE_MAX, 101);
    EXPECT_TRUE(table.lookup("room again"));
}

TEST(TinyAtomTest, RefusesValuesPastTheByteBound)
{
    TinyAtomTable table(10);
    EXPECT_TRUE(table.lookup("123456"));
    EXPECT_FALSE(table.lookup("12345"));
    EXPECT_TRUE(table.lookup("1234"));
    EXPECT_EQ(table.bytes(), 10u);
    table.release(uint32_t{1});
    EXPECT_TRUE(table.lookup("12345"));
}

TEST(TinyAtomTest, TablesAreIndependent)
{
    TinyAtomTable first(SIZE_MAX, 1000);
    TinyAtomTable second;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(first.lookup(std::to_string(i)));
    EXPECT_FALSE(first.lookup("full"));
    auto atom = second.lookup("https://second");
    ASSERT_TRUE(atom);
    EXPECT_EQ(atom->code(), 1u);
    EXPECT_EQ(text(second, 1), "https://second");
    EXPECT_EQ(text(first, 1), "0");
}

// Codes past 16 bits reach cells whole, and the table holds far more values than 16-bit codes
// could name.
TEST(TinyAtomTest, CodesPastSixteenBitsRoundTripThroughCells)
{
    TinyAtomTable table;
    std::vector<CharData> cells(200000);
    for (int i = 0; i < 200000; ++i) {
        auto atom = table.lookup("file:///src/module" + std::to_string(i) + ".cpp");
        ASSERT_TRUE(atom) << i;
        cells[size_t(i)].setPayload(*atom);
    }
    EXPECT_EQ(cells.back().payload.code(), 200000u);
    for (uint32_t code : {1u, 65535u, 65536u, 65537u, 131072u, 200000u})
        EXPECT_EQ(text(table, cells[code - 1].payload.code()), "file:///src/module" + std::to_string(code - 1) + ".cpp");
    EXPECT_EQ(TinyAtom{TinyAtom::kMaxCode}.code(), 0xffffffu);
}

// Random look-ups, releases and collections against a plain map: every value stays under its
// code, found again by its text, whatever was taken out around it (probe chains closed up after
// a removal, records moved together in the arena).
TEST(TinyAtomTest, StaysExactThroughChurnAndCollections)
{
    TinyAtomTable table;
    std::map<uint32_t, std::string> model;
    std::mt19937 random(139);
    const auto value = [&](uint32_t n) {
        // Few distinct values, so a look-up often finds one stored; lengths vary, some are long.
        return "https://host/" + std::string(n % 7 == 0 ? 300 : n % 5, 'x') + std::to_string(n);
    };
    for (int step = 0; step < 60000; ++step) {
        const uint32_t roll = random() % 100;
        if (roll < 60) {
            const std::string v = value(random() % 5000);
            auto atom = table.lookup(v);
            ASSERT_TRUE(atom);
            auto [it, added] = model.emplace(atom->code(), v);
            ASSERT_EQ(it->second, v) << "code " << atom->code() << " named two values";
        } else if (roll < 97 && !model.empty()) {
            auto it = model.lower_bound(random() % (model.rbegin()->first + 1));
            if (it == model.end()) it = model.begin();
            table.release(it->first);
            model.erase(it);
        } else {
            // A collection keeping about a third.
            table.collect([&](const auto& markHeld) {
                for (auto it = model.begin(); it != model.end();) {
                    if (random() % 3 == 0) {
                        markHeld(it->first);
                        ++it;
                    } else {
                        it = model.erase(it);
                    }
                }
            });
        }
        if (step % 997 == 0 || step == 59999) {
            ASSERT_EQ(table.count(), model.size()) << step;
            size_t bytes = 0;
            for (const auto& [code, v] : model) {
                ASSERT_EQ(text(table, code), v) << step;
                ASSERT_EQ(table.lookup(v)->code(), code) << step;
                bytes += v.size();
            }
            ASSERT_EQ(table.bytes(), bytes) << step;
        }
    }
}
