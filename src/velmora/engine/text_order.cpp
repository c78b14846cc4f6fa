#include "velmora/engine/text_order.h"

#include "system/memory_use.h"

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
        sys::prepareRoom(scratch.data(), count * sizeof(Place));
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

std::size_t sizeOf(const std::vector<std::string_view>& texts, const Place& place) {
    return texts[static_cast<std::size_t>(place.item)].size();
}

void orderFrom(const std::vector<std::string_view>& texts, std::span<Place> places, std::size_t offset,
               bool descending, std::vector<Place>& scratch);

// Places whose texts agree on every byte before offset, endedCount of them ending there: such a text
// is a beginning of every longer one, so it comes before them (after them, descending), the shorter
// first. Set apart, the short texts cannot hide the bytes the others share: a column of names that is
// half empty is ordered on the names' own bytes.
void setApartEnded(const std::vector<std::string_view>& texts, std::span<Place> places, std::size_t offset,
                   std::size_t endedCount, bool descending, std::vector<Place>& scratch) {
    std::stable_partition(places.begin(), places.end(),
                          [&](const Place& place) { return (sizeOf(texts, place) <= offset) != descending; });
    const std::size_t restCount = places.size() - endedCount;
    const std::span<Place> ends = descending ? places.last(endedCount) : places.first(endedCount);
    const std::span<Place> rest = descending ? places.first(restCount) : places.last(restCount);
    // Short texts of one length are one text: their order stays as it came.
    const auto sizesDiffer = [&](const Place& a, const Place& b) {
        return sizeOf(texts, a) != sizeOf(texts, b);
    };
    if (std::adjacent_find(ends.begin(), ends.end(), sizesDiffer) != ends.end())
        std::stable_sort(ends.begin(), ends.end(), [&](const Place& a, const Place& b) {
            return descending ? sizeOf(texts, b) < sizeOf(texts, a) : sizeOf(texts, a) < sizeOf(texts, b);
        });
    if (!rest.empty())
        orderFrom(texts, rest, offset, descending, scratch);
}

// Orders places whose texts agree on every byte before offset.
void orderFrom(const std::vector<std::string_view>& texts, std::span<Place> places, std::size_t offset,
               bool descending, std::vector<Place>& scratch) {
    if (const auto endedCount = static_cast<std::size_t>(
            std::count_if(places.begin(), places.end(),
                          [&](const Place& place) { return sizeOf(texts, place) <= offset; }));
        endedCount > 0) {
        setApartEnded(texts, places, offset, endedCount, descending, scratch);
        return;
    }
    // Bytes every text here shares decide nothing: the keys start after them. Texts that share all
    // their bytes and their length are one text, and the order they came in stays.
    const std::string_view first = texts[static_cast<std::size_t>(places.front().item)];
    std::size_t shared = first.size();
    bool oneText = true;
    for (const Place& place : places) {
        const std::string_view text = texts[static_cast<std::size_t>(place.item)];
        oneText = oneText && text.size() == first.size();
        const std::size_t limit = std::min(shared, text.size());
        shared = offset +
                 static_cast<std::size_t>(
                     std::mismatch(first.data() + offset, first.data() + limit, text.data() + offset).first -
                     (first.data() + offset));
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
    // Texts of one key agree on eight more bytes: they are ordered on the bytes after them.
    for (std::size_t begin = 0; begin < places.size();) {
        std::size_t end = begin + 1;
        while (end < places.size() && places[end].key == places[begin].key)
            ++end;
        if (end - begin > 1)
            orderFrom(texts, places.subspan(begin, end - begin), offset + 8, descending, scratch);
        begin = end;
    }
}

} // namespace

std::vector<int> orderByText(const std::vector<std::string_view>& texts, bool descending) {
    // Fresh memory for a million rows would cost a page fault every 4 KiB: it is made ready at once.
    std::vector<Place> places;
    places.reserve(texts.size());
    sys::prepareRoom(places.data(), texts.size() * sizeof(Place));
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
