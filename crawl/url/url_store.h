#pragma once
// Compact collections of URL texts for the scan state, which grows with every link found:
// the texts lie back to back in blocks of 64 KiB (a longer text gets a block of its own),
// so that an entry costs its bytes plus a few, never a string object and a heap block of
// its own. Growth is in whole blocks: no reallocation copies the texts.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmox {

// Append-only storage of texts in blocks; a stored text stays where it is until clear().
class TextBlocks {
public:
    // Copies `text` into the newest block, or into a new one when it does not fit, and
    // returns the stored copy. There is always a block after a store, also for "".
    std::string_view store(std::string_view text);
    void clear();
    // The block that holds the oldest texts is no longer needed.
    void drop_front();
    [[nodiscard]] std::size_t block_count() const { return blocks_.size(); }

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::deque<Block> blocks_;
};

// A set of URL texts with constant-time membership: the texts in blocks, an open-addressed
// table of 32-bit entry numbers for the look-up. Iterates in the order first inserted.
class UrlSet {
public:
    UrlSet() = default;
    UrlSet(UrlSet&&) noexcept = default;
    UrlSet& operator=(UrlSet&&) noexcept = default;
    UrlSet(const UrlSet&) = delete;
    UrlSet& operator=(const UrlSet&) = delete;

    // The stored text and whether it was new.
    std::pair<std::string_view, bool> insert(std::string_view url);
    [[nodiscard]] bool contains(std::string_view url) const;
    [[nodiscard]] std::size_t count(std::string_view url) const { return contains(url) ? 1 : 0; }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    // The texts in the order they were first inserted: index 0 to size() - 1.
    [[nodiscard]] std::string_view at(std::size_t index) const { return entries_.at(index); }
    void clear();

    // The stored texts, in the order first inserted; valid until the next insert or clear.
    [[nodiscard]] auto begin() const { return entries_.begin(); }
    [[nodiscard]] auto end() const { return entries_.end(); }

private:
    static constexpr std::uint32_t kFree = 0xFFFFFFFF;
    [[nodiscard]] std::size_t slot_of(std::string_view url) const;
    void grow();

    TextBlocks texts_;
    std::deque<std::string_view> entries_;
    std::vector<std::uint32_t> table_;  // entry numbers; a power of two in size, at most 3/4 full
};

// A first-in first-out sequence of URL texts, duplicates allowed: each entry is its
// length and its bytes in the blocks; blocks are freed as the head moves past them.
// A queue made with depths keeps one per entry (link steps from the start URL) in a
// parallel sequence, 4 bytes an entry; one made without spends nothing on them.
class UrlQueue {
public:
    UrlQueue() = default;
    explicit UrlQueue(bool with_depths) : with_depths_(with_depths) {}
    UrlQueue(UrlQueue&&) noexcept = default;
    UrlQueue& operator=(UrlQueue&&) noexcept = default;
    UrlQueue(const UrlQueue&) = delete;
    UrlQueue& operator=(const UrlQueue&) = delete;

    // `depth` is kept only by a queue made with depths.
    void push_back(std::string_view url, std::uint32_t depth = 0);
    // The head; valid until the next pop_front.
    [[nodiscard]] std::string_view front() const { return entries_.front(); }
    // The head's depth; 0 in a queue made without depths.
    [[nodiscard]] std::uint32_t front_depth() const { return with_depths_ ? depths_.front() : 0; }
    [[nodiscard]] bool has_depths() const { return with_depths_; }
    void pop_front();
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }

    // The entries from the head; valid until the next push or pop.
    [[nodiscard]] auto begin() const { return entries_.begin(); }
    [[nodiscard]] auto end() const { return entries_.end(); }

private:
    TextBlocks texts_;
    std::deque<std::string_view> entries_;
    bool with_depths_ = false;
    std::deque<std::uint32_t> depths_;
    std::deque<std::size_t> per_block_;  // entries not yet taken, per block, oldest first
};

}  // namespace pelmox
