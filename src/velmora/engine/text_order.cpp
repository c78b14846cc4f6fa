#include "velmora/engine/text_order.h"

#include "platform/memory_use.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace {

struct Place {
    std::uint64_t key; // eight bytes of the text, in the order they compare
    int item;
};

std::uint64_t eightBytes(std::string_view text, std::size_t offset) {
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t at = offset + k;
        bytes = (bytes << 8) | (at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
    }
    return bytes;
}

// A stable sort by key, one byte of it a pass; a byte every place shares costs no pass.
void radixSort(std::span<Place> places, std::vector<Place>& scratch) {
    const std::size_t count = places.size();
    if (count < 64) {
        std::stable_sort(places.begin(), places.end(),
                         [](const Place& a, const Place& b) { return a.key < b.key; });
        return;
    }
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (const Place& place : places)
        for (std::size_t digit = 0; digit < 8; ++digit)
            ++counts[digit][(place.key >> (8 * digit)) & 0xff];
    if (scratch.size() < count) {
        scratch.reserve(count);
        platform::prepareRoom(scratch.data(), count * sizeof(Place));
        scratch.resize(count);
    }
    Place* from = places.data();
    Place* to = scratch.data();
    for (std::size_t digit = 0; digit < 8; ++digit) {
        std::array<std::size_t, 256>& slots = counts[digit];
        if (std::find(slots.begin(), slots.end(), count) != slots.end())
            continue;
        std::size_t next = 0;
        for (std::size_t& slot : slots)
            next += std::exchange(slot, next);
        for (std::size_t k = 0; k < count; ++k)
            to[slots[(from[k].key >> (8 * digit)) & 0xff]++] = from[k];
        std::swap(from, to);
    }
    if (from != places.data())
        std::copy(from, from + count, places.data());
}

// Orders places whose texts agree on every byte before offset.
void orderFrom(const std::vector<std::string_view>& texts, std::span<Place> places, std::size_t offset,
               bool descending, std::vector<Place>& scratch) {
    // Bytes every text here shares decide nothing: the keys start after them. Texts that share all
    // their bytes and their length are one text, and the order they came in stays.
    const std::string_view first = texts[static_cast<std::size_t>(places.front().item)];
    std::size_t shared = std::max(first.size(), offset);
    bool oneText = true;
    for (const Place& place : places) {
        const std::string_view text = texts[static_cast<std::size_t>(place.item)];
        oneText = oneText && text.size() == first.size();
        const std::size_t limit = std::min({shared, text.size(), first.size()});
        std::size_t agree = offset;
        if (limit > offset)
            agree += static_cast<std::size_t>(
                std::mismatch(first.data() + offset, first.data() + limit, text.data() + offset).first -
                (first.data() + offset));
        shared = agree;
    }
    if (oneText && shared == first.size())
        return;
    offset = shared;
    for (Place& place : places) {
        place.key = eightBytes(texts[static_cast<std::size_t>(place.item)], offset);
        if (descending)
            place.key = ~place.key;
    }
    radixSort(places, scratch);
    for (std::size_t begin = 0; begin < places.size();) {
        std::size_t end = begin + 1;
        while (end < places.size() && places[end].key == places[begin].key)
            ++end;
        const std::span<Place> run = places.subspan(begin, end - begin);
        const bool goesOn = std::any_of(run.begin(), run.end(), [&](const Place& place) {
            return texts[static_cast<std::size_t>(place.item)].size() > offset + 8;
        });
        if (run.size() > 1 && goesOn) {
            orderFrom(texts, run, offset + 8, descending, scratch);
        } else if (run.size() > 1 && std::any_of(run.begin(), run.end(), [&](const Place& place) {
                       return texts[static_cast<std::size_t>(place.item)].size() !=
                              texts[static_cast<std::size_t>(run.front().item)].size();
                   })) {
            // Texts that ended within these bytes and still look alike differ only in NUL bytes at
            // their ends: the shorter comes first.
            std::stable_sort(run.begin(), run.end(), [&](const Place& a, const Place& b) {
                const std::size_t left = texts[static_cast<std::size_t>(a.item)].size();
                const std::size_t right = texts[static_cast<std::size_t>(b.item)].size();
                return descending ? right < left : left < right;
            });
        }
        begin = end;
    }
}

} // namespace

std::vector<int> orderByText(const std::vector<std::string_view>& texts, bool descending) {
    // Fresh memory for a million rows would cost a page fault every 4 KiB: it is made ready at once.
    std::vector<Place> places;
    places.reserve(texts.size());
    platform::prepareRoom(places.data(), texts.size() * sizeof(Place));
    places.resize(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k)
        places[k].item = static_cast<int>(k);
    std::vector<Place> scratch;
    if (!places.empty())
        orderFrom(texts, places, 0, descending, scratch);
    std::vector<int> order(places.size());
    for (std::size_t k = 0; k < places.size(); ++k)
        order[k] = places[k].item;
    return order;
}
