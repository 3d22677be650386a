#pragma once
// Text that grows at its end and is written through a pointer: room is made
// first, the text written into it, and the end set after it. Unlike a
// std::string it never fills the room in between, and it keeps its storage
// when cleared, so a writer that reuses it stops allocating once it has grown
// to its largest text.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

class TextBuffer {
public:
    // The end of the text, with at least bytes of room after it.
    char *room(std::size_t bytes)
    {
        if (capacity_ - size_ < bytes) {
            const std::size_t capacity = std::max(2 * capacity_, size_ + bytes);
            std::unique_ptr<char[]> grown(new char[capacity]);
            if (size_ > 0)
                std::memcpy(grown.get(), data_.get(), size_);
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        return data_.get() + size_;
    }
    // Ends the text at end, a pointer into the room last made.
    void setEnd(const char *end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void append(std::string_view text)
    {
        char *out = room(text.size());
        if (!text.empty())
            std::memcpy(out, text.data(), text.size());
        size_ += text.size();
    }

    const char *data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};
