/*
 * Renders a program as C source text in a buffer of fixed size. The listing goes piece by piece
 * through a ListingWriter, whose overloads for strings and numbers end in the one for a single
 * character, where the room is checked. Text that doesn't fit is dropped without a report, so the
 * caller has to size the buffer.
 */
#include <charconv>

#include "program/program.hpp"

namespace tolvane {

namespace {

// Appends to a caller's buffer, cutting the text short (still NUL-terminated)
// when the buffer is full.
class ListingWriter {
  public:
    ListingWriter(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {
        if (size_ > 0) buffer_[0] = '\0';
    }

    void put(char c) {
        // One byte stays reserved for the NUL: a size of 4 keeps three characters. A size of 0
        // also returns here, before the buffer is touched.
        if (length_ + 1 >= size_) return;
        buffer_[length_++] = c;
        buffer_[length_] = '\0';
    }
    void put(const char* text) {
        while (*text != '\0')
            put(*text++);
    }
    void putNumber(int number) {
        // The longest int, -2147483648, takes 11 characters, and to_chars writes no NUL itself,
        // hence the byte held back.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits - 1, number).ptr;
        *end = '\0';
        put(digits);
    }

  private:
    char* buffer_;
    std::size_t size_;
    std::size_t length_ = 0;
};

} // namespace

void Program::writeListing(char* buffer, std::size_t size) const {
    ListingWriter out(buffer, size);
    out.put(LISTING_OPENING);
    for (int k = 1; k <= count; ++k) {
        const Instruction& instruction = instructions[k];
        out.putNumber(k);
        out.put(": ");
        if (instruction.kind == 'I') {
            out.put("if( ");
            out.put(instruction.variable);
            out.put(' ');
            out.put(instruction.comparison);
            out.put(' ');
        } else {
            out.put(instruction.variable);
            out.put(" = ");
        }
        // The expression symbol x, in either case, is written as its variable.
        for (const char* p = instruction.expression; *p != '\0'; ++p)
            out.put(*p == 'x' || *p == 'X' ? instruction.inputVariable : *p);
        if (instruction.kind == 'I') {
            out.put(" ) goto ");
            out.putNumber(instruction.jumpTarget);
        }
        out.put(";\n");
    }
    out.put(LISTING_CLOSING);
}

} // namespace tolvane
