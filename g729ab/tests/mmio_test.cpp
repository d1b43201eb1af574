#include "platform/mmio.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

using namespace test_files;
using MmioTest = ScratchDirectory;

TEST_F(MmioTest, CreatedChunksGetTheirTrueSizesAndPadBytesOnAscent) {
  WriteFile("out.riff", "previous content that must go");
  HMMIO file = mmioOpenA("out.riff", nullptr, MMIO_CREATE | MMIO_WRITE);
  ASSERT_NE(file, nullptr);
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC("WAVE");
  ASSERT_EQ(mmioCreateChunk(file, &riff, MMIO_CREATERIFF), 0u);
  EXPECT_EQ(riff.ckid, mmioFOURCC("RIFF"));
  EXPECT_EQ(riff.dwDataOffset, 8u);  // the form type
  MMCKINFO chunk{};
  chunk.ckid = mmioFOURCC("fmt ");
  chunk.cksize = 4;
  ASSERT_EQ(mmioCreateChunk(file, &chunk, 0), 0u);
  EXPECT_EQ(chunk.dwDataOffset, 20u);
  ASSERT_EQ(mmioWrite(file, "abcd", 4), 4);
  ASSERT_EQ(mmioAscend(file, &chunk, 0), 0u);  // size matches: left as it is
  chunk.ckid = mmioFOURCC("data");
  ASSERT_EQ(mmioCreateChunk(file, &chunk, 0), 0u);  // declares 4, receives 3
  ASSERT_EQ(mmioWrite(file, "xyz", 3), 3);
  ASSERT_EQ(mmioAscend(file, &chunk, 0), 0u);
  EXPECT_EQ(chunk.cksize, 3u);
  ASSERT_EQ(mmioAscend(file, &riff, 0), 0u);
  ASSERT_EQ(mmioClose(file, 0), 0u);

  const std::string expected = "RIFF" + Le32(28) + "WAVE" + "fmt " + Le32(4) + "abcd" + "data" + Le32(3) +
                               "xyz" + std::string(1, '\0');
  EXPECT_EQ(ReadFile("out.riff"), expected);
}

TEST_F(MmioTest, DescentsFindChunksPassingOverOthersAndAscentsSkipPadBytes) {
  const std::string body = Chunk("fmt ", "12345") + Chunk("LIST", "INFOsome") + Chunk("data", "sample");
  WriteFile("in.wav", Chunk("JUNK", "x") + Riff("WAVE", body) + "trailing");
  HMMIO file = mmioOpenA("in.wav", nullptr, MMIO_READ);
  ASSERT_NE(file, nullptr);
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC("WAVE");
  ASSERT_EQ(mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF), 0u);
  EXPECT_EQ(riff.cksize, 4 + body.size());
  EXPECT_EQ(riff.dwDataOffset, 18u);

  MMCKINFO chunk{};
  chunk.ckid = mmioFOURCC("fmt ");
  ASSERT_EQ(mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK), 0u);
  EXPECT_EQ(chunk.cksize, 5u);
  char buffer[16] = {};
  ASSERT_EQ(mmioRead(file, buffer, 2), 2);  // part of the chunk only
  EXPECT_EQ(std::string(buffer, 2), "12");
  ASSERT_EQ(mmioAscend(file, &chunk, 0), 0u);

  chunk.ckid = mmioFOURCC("data");
  ASSERT_EQ(mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK), 0u);
  EXPECT_EQ(chunk.cksize, 6u);
  // Reads go on past the chunk to the end of the file.
  ASSERT_EQ(mmioRead(file, buffer, 16), 14);
  EXPECT_EQ(std::string(buffer, 14), "sampletrailing");
  EXPECT_EQ(mmioRead(file, buffer, 16), 0);
  EXPECT_EQ(mmioClose(file, 0), 0u);
}

TEST_F(MmioTest, DescentsFailWhenNoChunkMatchesWithinTheParent) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* chunk;  // null: the RIFF search itself fails
  };
  const std::string fmt = Chunk("fmt ", PcmFormat());
  const Case cases[] = {
      {"empty file", "", nullptr},
      {"another form", Riff("AVI ", fmt), nullptr},
      {"truncated header", "RIFF", nullptr},
      {"no such chunk", Riff("WAVE", fmt), "data"},
      {"chunk after the parent's end", Riff("WAVE", fmt) + Chunk("data", "ab"), "data"},
      {"parent declared longer than the file", Chunk("RIFF", "WAVE" + fmt, 1000), "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("in.wav", c.bytes);
    HMMIO file = mmioOpenA("in.wav", nullptr, MMIO_READ);
    ASSERT_NE(file, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC("WAVE");
    const uint32_t found = mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF);
    if (c.chunk == nullptr) {
      EXPECT_EQ(found, MMIOERR_CHUNKNOTFOUND);
    } else {
      ASSERT_EQ(found, 0u);
      MMCKINFO chunk{};
      chunk.ckid = mmioFOURCC("fmt ");
      ASSERT_EQ(mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK), 0u);
      ASSERT_EQ(mmioAscend(file, &chunk, 0), 0u);
      chunk.ckid = mmioFOURCC(c.chunk[0], c.chunk[1], c.chunk[2], c.chunk[3]);
      EXPECT_EQ(mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    }
    mmioClose(file, 0);
  }
}

TEST_F(MmioTest, FailuresOfTheFileItselfAreReported) {
  EXPECT_EQ(mmioOpenA("missing.wav", nullptr, MMIO_READ), nullptr);
  EXPECT_EQ(mmioOpenA("no/such/dir/out.wav", nullptr, MMIO_CREATE | MMIO_WRITE), nullptr);

  std::filesystem::create_directory("folder");
  HMMIO folder = mmioOpenA("folder", nullptr, MMIO_READ);
  if (folder != nullptr) {  // opening a directory may itself fail, else reading it does
    char buffer[4];
    EXPECT_EQ(mmioRead(folder, buffer, 4), -1);
    mmioClose(folder, 0);
  }

  // A full device takes buffered writes; the loss shows when they are flushed.
  HMMIO full = mmioOpenA("/dev/full", nullptr, MMIO_CREATE | MMIO_WRITE);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(mmioWrite(full, "abc", 3), 3);
  EXPECT_NE(mmioClose(full, 0), 0u);
}

}  // namespace
