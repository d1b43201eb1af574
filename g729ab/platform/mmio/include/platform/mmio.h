// RIFF file services: open a file, find chunks by their four-character codes,
// create chunks whose sizes are fixed up when they are left, and read and
// write bytes. Built over buffered stdio streams; every number in a chunk
// header is little-endian on disk whatever the host's byte order.
//
// A chunk on disk is a four-character identifier, a 32-bit data size, the
// data, and one pad byte when the size is odd. A RIFF chunk's data starts
// with a four-character form type, counted in its size.
#pragma once

#include <cstdint>

using FOURCC = uint32_t;

// The code whose bytes, lowest first, are the four characters.
constexpr FOURCC mmioFOURCC(char c0, char c1, char c2, char c3) {
  return static_cast<FOURCC>(static_cast<unsigned char>(c0)) |
         static_cast<FOURCC>(static_cast<unsigned char>(c1)) << 8 |
         static_cast<FOURCC>(static_cast<unsigned char>(c2)) << 16 |
         static_cast<FOURCC>(static_cast<unsigned char>(c3)) << 24;
}

// The code of a four-character literal such as "fmt ".
constexpr FOURCC mmioFOURCC(const char (&code)[5]) {
  return mmioFOURCC(code[0], code[1], code[2], code[3]);
}

// A chunk record. The services fill dwDataOffset (the file offset of the
// chunk's first data byte; for a RIFF chunk, that of its form type) and
// dwFlags themselves.
struct MMCKINFO {
  FOURCC ckid = 0;
  uint32_t cksize = 0;
  FOURCC fccType = 0;
  uint32_t dwDataOffset = 0;
  uint32_t dwFlags = 0;
};

// Extra open parameters; the services take none, so callers pass null.
struct MMIOINFO;

struct MmioFile;
using HMMIO = MmioFile*;

// Open flags.
inline constexpr uint32_t MMIO_READ = 0x0000;
inline constexpr uint32_t MMIO_WRITE = 0x0001;
inline constexpr uint32_t MMIO_CREATE = 0x1000;
// Descent and creation flags.
inline constexpr uint32_t MMIO_FINDCHUNK = 0x0010;
inline constexpr uint32_t MMIO_FINDRIFF = 0x0020;
inline constexpr uint32_t MMIO_CREATERIFF = 0x0020;
// Set in dwFlags of a chunk made by mmioCreateChunk: its size is settled
// when it is ascended.
inline constexpr uint32_t MMIO_DIRTY = 0x10000000;

// Results other than 0.
inline constexpr uint32_t MMIOERR_CHUNKNOTFOUND = 265;
inline constexpr uint32_t MMIOERR_CANNOTREAD = 259;
inline constexpr uint32_t MMIOERR_CANNOTWRITE = 260;
inline constexpr uint32_t MMIOERR_CANNOTSEEK = 261;
inline constexpr uint32_t MMIOERR_CANNOTCLOSE = 262;

// MMIO_READ opens an existing file for reading, MMIO_WRITE for writing;
// MMIO_CREATE | MMIO_WRITE creates a file, or cuts an existing one to zero
// length, for writing. The position starts at 0. Returns null when the file cannot be opened.
HMMIO mmioOpenA(const char* name, MMIOINFO* info, uint32_t flags);

// Finds a chunk from the current position and stands at its first data byte.
// MMIO_FINDRIFF: a RIFF chunk whose form type is chunk->fccType (the
// position is then after the form type). MMIO_FINDCHUNK: a chunk whose
// identifier is chunk->ckid. Flags 0: the chunk at the current position.
// Other chunks are passed over; the search ends at the end of the parent's
// data, or of the file when there is no parent. Returns 0, or
// MMIOERR_CHUNKNOTFOUND.
uint32_t mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, uint32_t flags);

// Leaves a chunk and stands after it. A descended chunk: moves past its data
// and pad byte. A created chunk: its data ends at the current position; its
// size field is rewritten when that size differs from chunk->cksize, and a
// pad byte is written when the size is odd. Returns 0 or an MMIOERR_ code.
uint32_t mmioAscend(HMMIO file, MMCKINFO* chunk, uint32_t flags);

// Writes a chunk header at the current position: with MMIO_CREATERIFF,
// "RIFF", chunk->cksize and chunk->fccType (12 bytes); with flags 0,
// chunk->ckid and chunk->cksize (8 bytes). Returns 0 or an MMIOERR_ code.
uint32_t mmioCreateChunk(HMMIO file, MMCKINFO* chunk, uint32_t flags);

// Up to count bytes from the current position, without regard to chunk
// bounds. Returns the number read, 0 at the end of the file, -1 on an error.
int32_t mmioRead(HMMIO file, char* buffer, int32_t count);

// Writes count bytes at the current position. Returns the number written,
// -1 when nothing could be written.
int32_t mmioWrite(HMMIO file, const char* buffer, int32_t count);

// Closes the file (null is ignored). Returns 0, or MMIOERR_CANNOTWRITE when
// buffered data could not be written out.
uint32_t mmioClose(HMMIO file, uint32_t flags);
