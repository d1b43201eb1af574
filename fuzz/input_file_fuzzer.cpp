// Arbitrary bytes as the input WAV file of a whole run, in-process. A run
// must end normally or refuse the input; it must never crash, hang, trip a
// sanitizer, or leave an output whose header is unfinished.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "transcode/transcode.h"

namespace {

constexpr const char* kInput = "in.wav";
constexpr const char* kOutput = "fuzz_1_in.wav";
constexpr const char* kPrinted = "stdout.txt";

std::string Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return v;
}

// What the run printed, less the codec's own stability warnings.
std::string PrintedMessages() {
  std::string printed = Slurp(kPrinted);
  for (const char* warning : {"lsp_stability warning Low \n", "lsp_stability warning High \n"}) {
    for (size_t at; (at = printed.find(warning)) != std::string::npos;) printed.erase(at, std::strlen(warning));
  }
  return printed;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "input-file fuzzer: %s\n", what);
  std::abort();
}

// Each run works in a scratch directory; between runs the fuzzer itself is
// back in the directory it was started in, where its corpus paths lead.
int scratchDirectory = -1;
int startDirectory = -1;

// One whole run on the bytes as the input file, and what it must leave.
void Check(const uint8_t* data, size_t size) {
  std::ofstream(kInput, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::remove(kOutput);
  std::fflush(stdout);
  if (ftruncate(fileno(stdout), 0) != 0) Fail("cannot reset standard output");
  std::rewind(stdout);

  char program[] = "fuzz";
  char input[] = "in.wav";
  char* argv[] = {program, input, nullptr};
  const int result = TranscodeFile(2, argv);
  std::fflush(stdout);

  const std::string printed = PrintedMessages();
  struct stat st {};
  const bool written = stat(kOutput, &st) == 0;
  if (printed == "invalid Input File\r\n") {
    if (result != 1 || written) Fail("a refused input gave a status other than 1 or an output");
    return;
  }
  if (!printed.empty()) Fail("unexpected message");
  if (result != 0 && result != 1) Fail("status neither 0 nor 1");
  if (!written) Fail("no output after a run");
  const std::string out = Slurp(kOutput);
  if (out.size() < 44 || Le32(out, 4) != out.size() - 8 || Le32(out, 40) != out.size() - 44 ||
      (out.size() - 44) % 160 != 0) {
    Fail("output header not finished");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = (std::filesystem::temp_directory_path() / "g729ab_fuzz_XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) Fail("no scratch directory");
  scratchDirectory = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  startDirectory = open(".", O_RDONLY | O_DIRECTORY);
  if (scratchDirectory < 0 || startDirectory < 0 || fchdir(scratchDirectory) != 0) Fail("no scratch directory");
  if (std::freopen(kPrinted, "w", stdout) == nullptr) Fail("cannot capture standard output");
  if (fchdir(startDirectory) != 0) Fail("cannot go back");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (fchdir(scratchDirectory) != 0) Fail("cannot enter the scratch directory");
  Check(data, size);
  if (fchdir(startDirectory) != 0) Fail("cannot go back");
  return 0;
}
