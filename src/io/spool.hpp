#pragma once
// A verb's output held back until it is whole, in bounded memory: the text
// gathers in memory up to 1 MiB, and beyond that in an unlinked temporary
// file, so that a verb can read everything (and fail part way, writing
// nothing) before it writes, however large its output.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane {

class Spool {
  public:
    // Text kept in memory before it moves to the temporary file.
    static constexpr std::size_t MEMORY_LIMIT = std::size_t{1} << 20;

    explicit Spool(std::size_t memoryLimit = MEMORY_LIMIT) : memoryLimit_(memoryLimit) {}
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void append(std::string_view text);
    Spool& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    Spool& operator+=(char c) {
        append(std::string_view(&c, 1));
        return *this;
    }
    // Appends the text of `other`.
    void append(const Spool& other);

    bool empty() const { return size() == 0; }
    std::uint64_t size() const { return spilled_ + memory_.size(); }

    // Hands the text to `write` piece by piece, in order. Returns false when
    // `write` returns false or the temporary file cannot be read back (errno
    // then tells why).
    bool forEachPiece(const std::function<bool(std::string_view)>& write) const;

  private:
    void spill();

    std::size_t memoryLimit_;
    std::string memory_;        // the text after the spilled part
    int fd_ = -1;               // the temporary file, once made
    std::uint64_t spilled_ = 0; // bytes in it: the text's start
    bool memoryOnly_ = false;   // the temporary file could not be made or written
};

} // namespace tolvane
