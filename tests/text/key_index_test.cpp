// The open-addressing key index against a plain ordered map, on random inserts, removals
// and lookups: keys of every length (the empty one too), many equal ones, and enough
// removals to repack the key buffer and wrap runs around the table's end.
#include "text/key_index.hpp"

#include <map>
#include <random>
#include <string>
#include <gtest/gtest.h>

namespace {

TEST(KeyIndex, AgreesWithAPlainMapOnRandomChanges)
{
    struct Case {
        const char* name;
        int keys;      // distinct keys drawn from
        int maxLength; // of a key, in letters
        int operations;
        int erasePercent;
    };
    const Case cases[] = {
        {"few short keys, often removed", 40, 3, 20000, 45},
        {"many long keys, few removals", 6000, 40, 30000, 10},
        {"many long keys, half removed", 3000, 60, 40000, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(1234);
        std::vector<std::string> pool;
        for (int i = 0; i < c.keys; ++i) {
            std::string key(random() % (c.maxLength + 1), 'a');
            for (char& letter : key)
                letter = static_cast<char>('a' + random() % 3);
            pool.push_back(key);
        }
        KeyIndex<std::uint64_t> index;
        std::map<std::string, std::uint64_t> plain;
        for (int op = 0; op < c.operations; ++op) {
            const std::string& key = pool[random() % pool.size()];
            const int choice = static_cast<int>(random() % 100);
            if (choice < c.erasePercent) {
                ASSERT_EQ(index.Erase(key), plain.erase(key) == 1) << key;
            } else if (choice < 75) {
                const std::uint64_t value = random();
                ASSERT_EQ(index.Insert(key, value), plain.emplace(key, value).second) << key;
            } else {
                const auto found = plain.find(key);
                const std::uint64_t* got = index.Find(key);
                ASSERT_EQ(got != nullptr, found != plain.end()) << key;
                if (got != nullptr) {
                    ASSERT_EQ(*got, found->second) << key;
                }
            }
            ASSERT_EQ(index.Size(), plain.size());
        }
        for (const std::string& key : pool) {
            const auto found = plain.find(key);
            const std::uint64_t* got = index.Find(key);
            ASSERT_EQ(got != nullptr, found != plain.end()) << key;
            if (got != nullptr) {
                EXPECT_EQ(*got, found->second) << key;
            }
        }
        index.Clear();
        EXPECT_EQ(index.Find(pool.front()), nullptr);
        EXPECT_TRUE(index.Insert(pool.front(), 7));
        EXPECT_EQ(*index.Find(pool.front()), 7u);
    }
}

} // namespace
