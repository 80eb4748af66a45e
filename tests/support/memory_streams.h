// Memory standing in for the files the BMP codec reads and writes, so that
// the codec can be driven with no file system at all.
//
//   test_support::MemorySource in(bytes);
//   test_support::MemorySink out;
//   pictavo::BmpReader reader;
//   reader.Open(in, image);
//   pictavo::SaveBmp(image, reader, out);   // out.Bytes() is the file
#ifndef TEST_SUPPORT_MEMORY_STREAMS_H
#define TEST_SUPPORT_MEMORY_STREAMS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "files/byte_streams.h"

namespace test_support {

// Reads bytes it does not own; they must outlive it.
class MemorySource final : public pictavo::ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit MemorySource(const std::vector<std::uint8_t>& bytes)
      : MemorySource(bytes.data(), bytes.size()) {}

  std::int64_t Read(void* buffer, std::size_t length) override {
    const std::size_t left = position_ < size_ ? size_ - position_ : 0;
    const std::size_t got = std::min(length, left);
    if (got > 0)
      std::memcpy(buffer, data_ + position_, got);
    position_ += got;
    return static_cast<std::int64_t>(got);
  }
  bool Skip(std::int64_t count) override {
    position_ += static_cast<std::size_t>(count);
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Keeps what is written once it is committed; before that, and after a
// failed write, it holds nothing.
class MemorySink final : public pictavo::ByteSink {
 public:
  bool Write(const void* buffer, std::size_t length) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    pending_.insert(pending_.end(), bytes, bytes + length);
    return true;
  }
  bool Commit() override {
    kept_.swap(pending_);
    pending_.clear();
    committed_ = true;
    return true;
  }
  bool Committed() const { return committed_; }
  const std::vector<std::uint8_t>& Bytes() const { return kept_; }
  // What was kept, handed over; the sink keeps nothing after.
  std::vector<std::uint8_t> TakeBytes() { return std::move(kept_); }

 private:
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> kept_;
  bool committed_ = false;
};

// Keeps only the first `keep` bytes written and counts the rest: for files
// too large to hold, of which the size and the start tell enough.
class FirstBytesSink final : public pictavo::ByteSink {
 public:
  explicit FirstBytesSink(std::size_t keep) : keep_(keep) {}

  bool Write(const void* buffer, std::size_t length) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::size_t take = std::min(length, keep_ > kept_.size() ? keep_ - kept_.size() : 0);
    kept_.insert(kept_.end(), bytes, bytes + take);
    total_ += length;
    return true;
  }
  bool Commit() override {
    committed_ = true;
    return true;
  }
  bool Committed() const { return committed_; }
  const std::vector<std::uint8_t>& Kept() const { return kept_; }
  std::uint64_t Total() const { return total_; }

 private:
  std::size_t keep_;
  std::vector<std::uint8_t> kept_;
  std::uint64_t total_ = 0;
  bool committed_ = false;
};

}  // namespace test_support

#endif
