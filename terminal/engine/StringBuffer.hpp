#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace corvix {

class DiskShare;

// The bytes of one string as a parser gathers them: in memory, or, once the process's bound on
// strings in transit has no room for it (`StringTransfers`), in a file of the process's own, mapped
// so that the string stays one run of bytes for whoever reads it when it ends. The file has no name
// (or loses it as soon as it is opened): nothing is left behind, whatever way the process ends.
// Moves, never copies. One thread at a time.
class StringBuffer {
public:
    StringBuffer() = default;
    ~StringBuffer() { unmap(); }
    StringBuffer(StringBuffer&& other) noexcept;
    StringBuffer& operator=(StringBuffer&& other) noexcept;
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    const uint8_t* data() const { return file_ != nullptr ? file_ : memory_.data(); }
    size_t size() const { return file_ != nullptr ? fileSize_ : memory_.size(); }
    bool empty() const { return size() == 0; }
    // The room it holds, in memory or in its file.
    size_t capacity() const { return file_ != nullptr ? fileCapacity_ : memory_.capacity(); }
    bool inFile() const { return file_ != nullptr; }
    // In a file on a disk, not in a folder kept in memory (the runtime folder is one): only there
    // does the file relieve memory.
    bool onDisk() const { return file_ != nullptr && onDisk_; }
    uint8_t operator[](size_t i) const { return data()[i]; }
    operator std::span<const uint8_t>() const { return {data(), size()}; }

    // Keeps its room for the next string.
    void clear()
    {
        memory_.clear();
        fileSize_ = 0;
    }
    // In memory only: a file's room is fixed when it is made.
    void reserve(size_t bytes)
    {
        if (file_ == nullptr) memory_.reserve(bytes);
    }
    // In a file, within its room: the caller bounds the string by it.
    void append(const uint8_t* bytes, size_t count)
    {
        if (file_ == nullptr) {
            memory_.insert(memory_.end(), bytes, bytes + count);
            return;
        }
        assert(count <= fileCapacity_ - fileSize_);
        std::memcpy(file_ + fileSize_, bytes, count);
        fileSize_ += count;
    }
    // Moves the bytes into a new file with room for `capacity` bytes in all, its blocks allocated
    // at once so that writing to it later cannot fail; the memory goes back. False when no file
    // could be had: the bytes stay where they were.
    bool moveToFile(size_t capacity);
    // Gives back its file's room past the string (its blocks and its mapping), for a string kept
    // as it ended: it takes no more.
    void trimFile();

private:
    void unmap();

    // Gives back to the disk share what the file took of it.
    void giveBackShare();

    std::vector<uint8_t> memory_;
    uint8_t* file_ = nullptr;
    size_t fileSize_ = 0;
    size_t fileCapacity_ = 0;
    bool onDisk_ = false;
    // The share of the disk its file took, and how much.
    DiskShare* share_ = nullptr;
    size_t shareTaken_ = 0;
};

} // namespace corvix
