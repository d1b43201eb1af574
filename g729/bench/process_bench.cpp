// Whole-process speed of a 10-minute transcode: the g729ab tool (encode,
// serial frame, read back, decode, post-filter, post-process, WAV in and
// out) with the detector off and on, and in the same run AMR-NB at 7.95
// kbit/s doing the same encode and decode of the same file
// (g729_amrnb_transcode). Each program runs as a child process and is timed
// by its own CPU time (user + system, from wait4); the best of a few
// alternating runs counts. Counters:
//   g729_rtf, amrnb_rtf   seconds of audio per second of CPU time
//   ratio                 g729_rtf / amrnb_rtf, the figure that counts on a
//                         shared machine
//   max_rss_kb            peak resident memory of the 10-minute transcode,
//   max_rss_1min_kb       and of a 1-minute one (equal: no growth with length)
// The input is the pause fixture (speech, pauses, background noise) repeated.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "wav_fixture.h"

namespace {

struct ProcessCost {
  double cpu_seconds;
  long max_rss_kb;
};

void WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto le32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
  };
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  le32(36 + bytes);
  out.write("WAVEfmt ", 8);
  le32(16);
  le32(0x00010001u);  // PCM, mono
  le32(8000);
  le32(16000);
  le32(0x00100002u);  // block align 2, 16 bits
  out.write("data", 4);
  le32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

// A scratch directory with the 10- and 1-minute inputs, removed at exit.
struct Inputs {
  std::string dir;
  Inputs() {
    char name[] = "/tmp/g729-process-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    dir = name;
    const std::vector<int16_t> fixture = g729::testing::ReadWavSamples(g729::testing::FixturePath("pauses.wav"));
    if (fixture.empty()) std::abort();
    for (int minutes : {10, 1}) {
      std::vector<int16_t> x;
      const size_t n = static_cast<size_t>(minutes) * 60 * 8000;
      while (x.size() < n) x.insert(x.end(), fixture.begin(), fixture.end());
      x.resize(n);
      WriteWav(dir + "/in" + std::to_string(minutes) + ".wav", x);
    }
  }
  ~Inputs() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

const Inputs& Scratch() {
  static const Inputs inputs;
  return inputs;
}

// Runs `program` with `args` (argv[0] = its base name) in the scratch
// directory; aborts the benchmark when it fails.
ProcessCost Run(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(Scratch().dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "process_bench: %s failed\n", program.c_str());
    std::exit(1);
  }
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

void WholeProcessTranscode(benchmark::State& state) {
  Scratch();
  const std::string vad = state.range(0) != 0 ? "1" : "0";
  constexpr int kRuns = 3;
  double g729_best = 1e9, amr_best = 1e9;
  long rss = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRuns; ++r) {
      const ProcessCost g = Run(G729AB_TOOL, {"g729ab", "in10.wav", vad});
      const ProcessCost a = Run(G729_AMRNB_TRANSCODE, {"g729_amrnb_transcode", "in10.wav", "amr10.wav"});
      g729_best = std::min(g729_best, g.cpu_seconds);
      amr_best = std::min(amr_best, a.cpu_seconds);
      rss = std::max(rss, g.max_rss_kb);
    }
    state.SetIterationTime(g729_best);
  }
  const ProcessCost short_run = Run(G729AB_TOOL, {"g729ab", "in1.wav", vad});
  state.counters["g729_rtf"] = 600.0 / g729_best;
  state.counters["amrnb_rtf"] = 600.0 / amr_best;
  state.counters["ratio"] = amr_best / g729_best;
  state.counters["max_rss_kb"] = static_cast<double>(rss);
  state.counters["max_rss_1min_kb"] = static_cast<double>(short_run.max_rss_kb);
}
BENCHMARK(WholeProcessTranscode)->ArgName("vad")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
