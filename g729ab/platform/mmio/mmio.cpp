#include "platform/mmio.h"

#include <sys/types.h>

#include <cstdio>
#include <limits>
#include <new>

struct MmioFile {
  std::FILE* stream = nullptr;
};

namespace {

constexpr FOURCC kRiff = mmioFOURCC("RIFF");
constexpr FOURCC kList = mmioFOURCC("LIST");
constexpr int kHeaderBytes = 8;
constexpr int kWordBytes = 4;  // a size field or a form type

bool ReadWord(std::FILE* stream, uint32_t& value) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, sizeof bytes, stream) != sizeof bytes) return false;
  value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

bool WriteWord(std::FILE* stream, uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 24)};
  return std::fwrite(bytes, 1, sizeof bytes, stream) == sizeof bytes;
}

bool Seek(std::FILE* stream, off_t offset) { return fseeko(stream, offset, SEEK_SET) == 0; }

// Offsets are kept in 32 bits in the chunk record, as RIFF sizes are.
bool FitsChunkRecord(off_t offset) { return offset >= 0 && offset <= std::numeric_limits<uint32_t>::max(); }

bool Matches(const MMCKINFO& found, const MMCKINFO& wanted, uint32_t flags) {
  if (flags & MMIO_FINDRIFF) return found.ckid == kRiff && found.fccType == wanted.fccType;
  if (flags & MMIO_FINDCHUNK) return found.ckid == wanted.ckid;
  return true;
}

}  // namespace

HMMIO mmioOpenA(const char* name, MMIOINFO* /*info*/, uint32_t flags) {
  if (name == nullptr) return nullptr;
  const char* mode = (flags & MMIO_CREATE) != 0 ? "wb" : (flags & MMIO_WRITE) != 0 ? "r+b" : "rb";
  std::FILE* stream = std::fopen(name, mode);
  if (stream == nullptr) return nullptr;
  HMMIO file = new (std::nothrow) MmioFile{stream};
  if (file == nullptr) std::fclose(stream);
  return file;
}

uint32_t mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, uint32_t flags) {
  if (file == nullptr || chunk == nullptr) return MMIOERR_CHUNKNOTFOUND;
  std::FILE* stream = file->stream;
  const off_t end = parent != nullptr ? static_cast<off_t>(parent->dwDataOffset) + parent->cksize
                                      : std::numeric_limits<off_t>::max();
  off_t position = ftello(stream);
  while (position >= 0 && position + kHeaderBytes <= end) {
    MMCKINFO found;
    if (!ReadWord(stream, found.ckid) || !ReadWord(stream, found.cksize)) break;
    const off_t data = position + kHeaderBytes;
    const bool hasForm = (found.ckid == kRiff || found.ckid == kList) && found.cksize >= kWordBytes;
    if (hasForm && !ReadWord(stream, found.fccType)) break;
    if (Matches(found, *chunk, flags)) {
      if (!FitsChunkRecord(data)) break;
      found.dwDataOffset = static_cast<uint32_t>(data);
      *chunk = found;
      return 0;
    }
    // Past the data and the pad byte of an odd size; always moves on.
    position = data + found.cksize + (found.cksize & 1u);
    if (!Seek(stream, position)) break;
  }
  return MMIOERR_CHUNKNOTFOUND;
}

uint32_t mmioAscend(HMMIO file, MMCKINFO* chunk, uint32_t /*flags*/) {
  if (file == nullptr || chunk == nullptr) return MMIOERR_CANNOTSEEK;
  std::FILE* stream = file->stream;
  if ((chunk->dwFlags & MMIO_DIRTY) == 0) {
    const off_t next = static_cast<off_t>(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1u);
    return Seek(stream, next) ? 0 : MMIOERR_CANNOTSEEK;
  }
  const off_t end = ftello(stream);
  if (end < chunk->dwDataOffset || !FitsChunkRecord(end - chunk->dwDataOffset)) return MMIOERR_CANNOTSEEK;
  const auto size = static_cast<uint32_t>(end - chunk->dwDataOffset);
  if (size != chunk->cksize) {
    // The size field is the word just ahead of the data (of the form type, for a RIFF chunk).
    if (!Seek(stream, static_cast<off_t>(chunk->dwDataOffset) - kWordBytes)) return MMIOERR_CANNOTSEEK;
    if (!WriteWord(stream, size)) return MMIOERR_CANNOTWRITE;
    if (!Seek(stream, end)) return MMIOERR_CANNOTSEEK;
    chunk->cksize = size;
  }
  if ((size & 1u) != 0 && std::fputc(0, stream) == EOF) return MMIOERR_CANNOTWRITE;
  chunk->dwFlags &= ~MMIO_DIRTY;
  return 0;
}

uint32_t mmioCreateChunk(HMMIO file, MMCKINFO* chunk, uint32_t flags) {
  if (file == nullptr || chunk == nullptr) return MMIOERR_CANNOTWRITE;
  std::FILE* stream = file->stream;
  const bool riff = (flags & MMIO_CREATERIFF) != 0;
  if (riff) chunk->ckid = kRiff;
  const off_t start = ftello(stream);
  const off_t data = start + kHeaderBytes;
  if (start < 0 || !FitsChunkRecord(data)) return MMIOERR_CANNOTSEEK;
  if (!WriteWord(stream, chunk->ckid) || !WriteWord(stream, chunk->cksize)) return MMIOERR_CANNOTWRITE;
  if (riff && !WriteWord(stream, chunk->fccType)) return MMIOERR_CANNOTWRITE;
  chunk->dwDataOffset = static_cast<uint32_t>(data);
  chunk->dwFlags = MMIO_DIRTY;
  return 0;
}

int32_t mmioRead(HMMIO file, char* buffer, int32_t count) {
  if (file == nullptr || buffer == nullptr || count < 0) return -1;
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(count), file->stream);
  if (got == 0 && std::ferror(file->stream)) return -1;
  return static_cast<int32_t>(got);
}

int32_t mmioWrite(HMMIO file, const char* buffer, int32_t count) {
  if (file == nullptr || buffer == nullptr || count < 0) return -1;
  const size_t put = std::fwrite(buffer, 1, static_cast<size_t>(count), file->stream);
  if (put == 0 && count > 0) return -1;
  return static_cast<int32_t>(put);
}

uint32_t mmioClose(HMMIO file, uint32_t /*flags*/) {
  if (file == nullptr) return 0;
  const int result = std::fclose(file->stream);
  delete file;
  return result == 0 ? 0 : MMIOERR_CANNOTWRITE;
}
