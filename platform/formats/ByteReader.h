// A bounded reader of little-endian values over a block of bytes.
//
// Every read goes through Claim, the one place that compares a request with
// what is left, so a reader never looks outside its block. Reads that need
// their bytes (Read*, Skip) throw EReadError when the block ends first;
// ReadSome and TryReadU8 take what there is, for data that may be cut short.
#pragma once

#include "platform/system/Exception.h"

#include <cstddef>
#include <cstdint>

namespace porumeka {

// A piece of the block: `Size` bytes at `Data`.
struct TByteSpan {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};

class TByteReader {
public:
    TByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    std::size_t Position() const { return pos_; }
    std::size_t Size() const { return size_; }
    std::size_t Remaining() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ == size_; }

    // A reader over the same block placed at `offset`; an offset past the
    // end places it at the end, where every read finds nothing.
    TByteReader At(std::uint64_t offset) const
    {
        TByteReader r(*this);
        r.pos_ = offset < size_ ? static_cast<std::size_t>(offset) : size_;
        return r;
    }

    std::uint8_t ReadU8() { return *Claim(1); }
    std::uint16_t ReadU16()
    {
        const std::uint8_t* p = Claim(2);
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    std::uint32_t ReadU32()
    {
        const std::uint8_t* p = Claim(4);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
    std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadU32()); }
    std::int16_t ReadI16() { return static_cast<std::int16_t>(ReadU16()); }

    // The next `count` bytes, all of them.
    TByteSpan Read(std::uint64_t count) { return {Claim(count), static_cast<std::size_t>(count)}; }
    void Skip(std::uint64_t count) { Claim(count); }

    // The next `count` bytes or as many as are left.
    TByteSpan ReadSome(std::uint64_t count)
    {
        const std::size_t n = count < Remaining() ? static_cast<std::size_t>(count) : Remaining();
        return {Claim(n), n};
    }

    // False, and `value` untouched, at the end of the block.
    bool TryReadU8(std::uint8_t& value)
    {
        if (AtEnd())
            return false;
        value = *Claim(1);
        return true;
    }

private:
    // The bounds check of every read: `count` bytes from the position, or
    // EReadError when fewer are left (the position then stays put).
    const std::uint8_t* Claim(std::uint64_t count)
    {
        if (count > Remaining())
            throw EReadError();
        const std::uint8_t* p = data_ + pos_;
        pos_ += static_cast<std::size_t>(count);
        return p;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace porumeka
