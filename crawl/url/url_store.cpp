/*
 * Stores URL texts in shared blocks and keeps views of them in a set and in a queue. UrlSet finds
 * a text by hashing into a table of entry numbers, which lead to the views. UrlQueue counts the
 * untaken entries of each block, so that it can drop the oldest block once its count reaches zero.
 */
#include "url/url_store.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace pelmox {
namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

std::string_view TextBlocks::store(std::string_view text)
{
    // Only the newest block is tried; space left at the end of earlier ones stays unused.
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < text.size()) {
        const std::size_t size = std::max(kBlockBytes, text.size());
        blocks_.push_back({std::make_unique<char[]>(size), size, 0});
    }
    Block& block = blocks_.back();
    char* at = block.bytes.get() + block.used;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    block.used += text.size();
    return {at, text.size()};
}

void TextBlocks::clear() { blocks_.clear(); }

void TextBlocks::drop_front() { blocks_.pop_front(); }

std::pair<std::string_view, bool> UrlSet::insert(std::string_view url)
{
    // slot_of needs a table with at least one slot, since its mask is the size minus one.
    if (!table_.empty()) {
        const std::size_t slot = slot_of(url);
        if (table_[slot] != kFree) return {entries_[table_[slot]], false};
    }
    // Growth comes before the slot is chosen, because it moves entries. With 16 slots the 13th
    // entry triggers it: 13 * 4 = 52 > 48.
    if ((entries_.size() + 1) * 4 > table_.size() * 3) grow();
    const std::string_view stored = texts_.store(url);
    table_[slot_of(url)] = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(stored);
    return {stored, true};
}

bool UrlSet::contains(std::string_view url) const
{
    return !table_.empty() && table_[slot_of(url)] != kFree;
}

void UrlSet::clear()
{
    table_ = {};
    entries_ = {};
    texts_.clear();
}

// The slot that holds `url`, or the free slot where it would go (linear probing).
std::size_t UrlSet::slot_of(std::string_view url) const
{
    const std::size_t mask = table_.size() - 1;
    // The loop ends because the table is never full: a probe meets either the text or a free slot.
    for (std::size_t slot = std::hash<std::string_view>{}(url) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = table_[slot];
        if (entry == kFree || entries_[entry] == url) return slot;
    }
}

void UrlSet::grow()
{
    std::vector<std::uint32_t> old = std::move(table_);
    table_.assign(std::max<std::size_t>(16, old.size() * 2), kFree);
    const std::size_t mask = table_.size() - 1;
    // Entries are known to be distinct, so rehashing looks for a free slot without comparing
    // texts.
    for (const std::uint32_t entry : old) {
        if (entry == kFree) continue;
        std::size_t slot = std::hash<std::string_view>{}(entries_[entry]) & mask;
        while (table_[slot] != kFree) slot = (slot + 1) & mask;
        table_[slot] = entry;
    }
}

void UrlQueue::push_back(std::string_view url, std::uint32_t depth)
{
    const std::size_t blocks_before = texts_.block_count();
    entries_.push_back(texts_.store(url));
    if (with_depths_) depths_.push_back(depth);
    // store() opens at most one block, and does so for the first text of an empty queue, so
    // per_block_ has a counter to raise below.
    if (texts_.block_count() != blocks_before) per_block_.push_back(0);
    ++per_block_.back();
}

void UrlQueue::pop_front()
{
    // The entry is removed first, so that entries_.empty() below describes the queue after the
    // pop. The queue must not be empty on entry.
    entries_.pop_front();
    if (with_depths_) depths_.pop_front();
    // A block goes once every entry in it has been taken. The newest block is kept while
    // entries remain, since it is still being filled; an empty queue keeps no block.
    if (--per_block_.front() == 0 && (per_block_.size() > 1 || entries_.empty())) {
        per_block_.pop_front();
        texts_.drop_front();
    }
}

}  // namespace pelmox
