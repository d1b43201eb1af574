// Byte sources and sinks under every reader and writer of media/: a file or
// a memory buffer, so that the same reader serves the tool and the fuzzers.
// Outputs go to a temporary file in the target directory that is renamed
// into place only once complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace media {

// A problem with one file: `path` names it, what() says what is wrong
// (without the name), so that a caller can print "path: problem".
class MediaError : public std::runtime_error {
 public:
  MediaError(std::string path, const std::string& problem) : std::runtime_error(problem), path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to out.size() bytes; fewer only at the end. Throws MediaError on a
  // read error.
  virtual size_t Read(std::span<uint8_t> out) = 0;
  // Moves to an absolute offset; false when it lies beyond the end.
  virtual bool Seek(uint64_t offset) = 0;
  virtual uint64_t Tell() const = 0;
  virtual uint64_t Size() const = 0;
  // The name errors are reported under (the path, or a label for memory).
  virtual const std::string& Name() const = 0;

  // Reads exactly out.size() bytes; false (position at the end) when fewer remain.
  bool ReadExactly(std::span<uint8_t> out) { return Read(out) == out.size(); }
};

// A seekable byte sink (sound file writers go back to fill in headers).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const uint8_t> bytes) = 0;  // throws MediaError
  virtual bool Seek(uint64_t offset) = 0;
  virtual uint64_t Tell() const = 0;
  virtual uint64_t Size() const = 0;
  // Reads back what was written (some writers reread their header).
  virtual size_t Read(std::span<uint8_t> out) = 0;
  virtual const std::string& Name() const = 0;
};

// Opens a file for reading; throws MediaError (missing, a directory, unreadable).
std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path);

// Reads from memory the caller keeps alive.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes, std::string name = "<memory>")
      : bytes_(bytes), name_(std::move(name)) {}
  size_t Read(std::span<uint8_t> out) override;
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override { return position_; }
  uint64_t Size() const override { return bytes_.size(); }
  const std::string& Name() const override { return name_; }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t position_ = 0;
  std::string name_;
};

// Collects the bytes in memory.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::string name = "<memory>") : name_(std::move(name)) {}
  void Write(std::span<const uint8_t> bytes) override;
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override { return position_; }
  uint64_t Size() const override { return bytes_.size(); }
  size_t Read(std::span<uint8_t> out) override;
  const std::string& Name() const override { return name_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
  std::string name_;
};

// An output file written whole or not at all: the bytes go to a temporary
// file beside `path`, and Commit() renames it onto `path`. Destroyed without
// Commit(), it removes the temporary file and leaves any existing `path` as
// it was.
class AtomicFileSink final : public ByteSink {
 public:
  explicit AtomicFileSink(const std::filesystem::path& path);  // throws MediaError
  ~AtomicFileSink() override;
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  void Write(std::span<const uint8_t> bytes) override;
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override;
  uint64_t Size() const override;
  size_t Read(std::span<uint8_t> out) override;
  const std::string& Name() const override { return name_; }
  // Flushes, closes and renames into place; throws MediaError on failure
  // (the temporary file is then removed).
  void Commit();

 private:
  void Discard();
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  std::string name_;
  std::FILE* file_ = nullptr;
};

}  // namespace media
