// Writes the report page of a 16-bit mono 8 kHz WAV recording coded with VAD
// off and on (and with loss, given a percentage): the page the browser test
// opens. Usage: make_report_sample IN.wav OUT.html [LOSS_PERCENT]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "g729/report.h"
#include "report_sample.h"
#include "wav_fixture.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s IN.wav OUT.html [LOSS_PERCENT]\n", argv[0]);
    return 1;
  }
  const std::string in = argv[1], out = argv[2];
  try {
    const double loss = argc == 4 ? std::stod(argv[3]) : 0.0;
    const auto samples = g729::testing::ReadWavSamples(in);
    if (samples.empty()) {
      std::fprintf(stderr, "%s: no 16-bit samples found\n", in.c_str());
      return 1;
    }
    const std::string html = g729::report::BuildReportHtml(
        g729::report_testing::SampleInput(samples, std::filesystem::path(in).filename().string(), loss));
    const std::string temporary = out + ".tmp";
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      file.write(html.data(), static_cast<std::streamsize>(html.size()));
      file.close();
      if (!file) {
        std::fprintf(stderr, "%s: %s\n", temporary.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return 1;
      }
    }
    if (std::rename(temporary.c_str(), out.c_str()) != 0) {
      std::fprintf(stderr, "%s: %s\n", out.c_str(), std::strerror(errno));
      std::remove(temporary.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", out.c_str(), html.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", in.c_str(), e.what());
    return 1;
  }
  return 0;
}
