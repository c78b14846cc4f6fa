// The radix order of texts against the plain definition: a stable sort by bytes, on lists shaped like
// the task list's columns (shared beginnings, ties, empty texts, texts that differ only past eight or
// sixteen bytes, NUL bytes at the end) and in both directions.
#include "velmora/engine/text_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds the reference order: indices 0..n-1 stably sorted by the texts' bytes. Equal texts keep
// their index order in both directions, so for {"b","a","b"} ascending gives 1,0,2 and descending
// gives 0,2,1.
std::vector<int> plainOrder(const std::vector<std::string>& texts, bool descending) {
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const std::string& left = texts[static_cast<std::size_t>(a)];
        const std::string& right = texts[static_cast<std::size_t>(b)];
        // Descending swaps the operands rather than negating the test, so ties still compare false
        // and stay in index order.
        return descending ? right < left : left < right;
    });
    return order;
}

std::vector<int> radixOrder(const std::vector<std::string>& texts, bool descending) {
    // The views point into `texts`, which outlives the call.
    std::vector<std::string_view> views(texts.begin(), texts.end());
    return orderByText(views, descending);
}

} // namespace

TEST(TextOrderTest, AgreesWithAStableSortByBytes) {
    // A fixed seed makes every run build the same lists, so a failure repeats.
    std::mt19937 random(7);
    // Yields 0 to below-1; below must be positive.
    auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    const struct {
        const char* what;
        std::function<std::string()> make;
    } shapes[] = {
        {"links with a long shared beginning",
         [&] { return "http://music.example/song/" + std::to_string(pick(5000)); }},
        {"names, many alike, some empty",
         [&] { return pick(3) == 0 ? std::string() : "song " + std::to_string(pick(300)); }},
        {"a few states",
         [&] {
             return std::vector<std::string>{"", "\xcf\xc2\xd4\xd8", "done!"}[pick(3)];
         }},
        {"texts alike for sixteen bytes, then not",
         [&] { return std::string(16, 'x') + std::string(1, static_cast<char>('a' + pick(3))) + "tail"; }},
        {"high bytes and NUL bytes at the end",
         [&] { return std::string(1, static_cast<char>(0xe0 + pick(3))) + std::string(pick(3), '\0'); }},
        {"texts that end where others go on, NUL bytes and all",
         [&] {
             // Gives "ab" plus zero to two NUL bytes, then nothing, "x" or "ab". Some texts are
             // byte prefixes of others, such as "ab\0" and "ab\0\0", and the shorter one must sort
             // first.
             return "ab" + std::string(pick(3), '\0') + std::vector<std::string>{"", "", "x", "ab"}[pick(4)];
         }},
        {"random bytes of any length",
         [&] {
             // The length is 0 to 19, with each byte drawn from four letters, so ties and shared
             // beginnings are frequent.
             std::string text(pick(20), ' ');
             for (char& c : text)
                 c = static_cast<char>(pick(4) + 'a');
             return text;
         }},
    };
    for (const auto& shape : shapes) {
        // The counts include an empty list and a single text.
        for (const int count : {0, 1, 5, 63, 64, 300, 5000}) {
            std::vector<std::string> texts;
            for (int k = 0; k < count; ++k)
                texts.push_back(shape.make());
            // Checks both directions on the same list, so ties must keep their index order either
            // way.
            for (const bool descending : {false, true})
                EXPECT_EQ(radixOrder(texts, descending), plainOrder(texts, descending))
                    << shape.what << ", " << count << " texts" << (descending ? ", descending" : "");
        }
    }
}
