#include "media/byte_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace media {
namespace {

std::string ErrnoText(int error) { return std::system_category().message(error); }

// The process's file-creation mask, read once (reading it means setting it,
// which must not race between threads).
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

class FileSource final : public ByteSource {
 public:
  FileSource(std::FILE* file, uint64_t size, std::string name) : file_(file), size_(size), name_(std::move(name)) {}
  ~FileSource() override { std::fclose(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  size_t Read(std::span<uint8_t> out) override {
    const size_t n = std::fread(out.data(), 1, out.size(), file_);
    if (n < out.size() && std::ferror(file_)) throw MediaError(name_, "cannot read: " + ErrnoText(errno));
    position_ += n;
    return n;
  }
  bool Seek(uint64_t offset) override {
    if (offset > size_) return false;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    position_ = offset;
    return true;
  }
  uint64_t Tell() const override { return position_; }
  uint64_t Size() const override { return size_; }
  const std::string& Name() const override { return name_; }

 private:
  std::FILE* file_;
  uint64_t size_;
  uint64_t position_ = 0;
  std::string name_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) throw MediaError(name, "cannot open: " + ErrnoText(errno));
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    throw MediaError(name, S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file");
  }
  return std::make_unique<FileSource>(file, static_cast<uint64_t>(info.st_size), name);
}

size_t MemorySource::Read(std::span<uint8_t> out) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes_.size() - position_));
  std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(position_), n, out.begin());
  position_ += n;
  return n;
}

bool MemorySource::Seek(uint64_t offset) {
  if (offset > bytes_.size()) return false;
  position_ = offset;
  return true;
}

void MemorySink::Write(std::span<const uint8_t> bytes) {
  const size_t end = static_cast<size_t>(position_) + bytes.size();
  if (end > bytes_.size()) bytes_.resize(end);
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<ptrdiff_t>(position_));
  position_ = end;
}

bool MemorySink::Seek(uint64_t offset) {
  if (offset > bytes_.size()) return false;
  position_ = offset;
  return true;
}

size_t MemorySink::Read(std::span<uint8_t> out) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes_.size() - position_));
  std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(position_), n, out.begin());
  position_ += n;
  return n;
}

AtomicFileSink::AtomicFileSink(const std::filesystem::path& path) : path_(path), name_(path.string()) {
  std::filesystem::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (directory / hidden).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw MediaError(name_, "cannot create: " + ErrnoText(errno));
  temporary_ = pattern;
  // mkstemp makes the file private; an output gets the usual permissions.
  fchmod(fd, 0666 & ~ProcessUmask());
  file_ = fdopen(fd, "w+b");
  if (file_ == nullptr) {
    const int error = errno;
    close(fd);
    std::filesystem::remove(temporary_);
    throw MediaError(name_, "cannot create: " + ErrnoText(error));
  }
}

AtomicFileSink::~AtomicFileSink() { Discard(); }

void AtomicFileSink::Discard() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ignored;
  std::filesystem::remove(temporary_, ignored);
}

void AtomicFileSink::Write(std::span<const uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw MediaError(name_, "cannot write: " + ErrnoText(errno));
}

bool AtomicFileSink::Seek(uint64_t offset) { return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0; }

uint64_t AtomicFileSink::Tell() const { return static_cast<uint64_t>(ftello(file_)); }

uint64_t AtomicFileSink::Size() const {
  std::fflush(file_);
  struct stat info {};
  return fstat(fileno(file_), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

size_t AtomicFileSink::Read(std::span<uint8_t> out) { return std::fread(out.data(), 1, out.size(), file_); }

void AtomicFileSink::Commit() {
  const bool flushed = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ignored;
  if (!flushed || !closed) {
    std::filesystem::remove(temporary_, ignored);
    throw MediaError(name_, "cannot write: " + ErrnoText(error));
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int rename_error = errno;
    std::filesystem::remove(temporary_, ignored);
    throw MediaError(name_, "cannot write: " + ErrnoText(rename_error));
  }
}

}  // namespace media
