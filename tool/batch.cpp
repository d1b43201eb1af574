#include "batch.h"

#include <cstdio>
#include <thread>

#include "media/byte_io.h"

namespace cli {

Reporter::Reporter(Console& console, size_t total_files, bool notes)
    : console_(console), total_(total_files), notes_(notes), start_(std::chrono::steady_clock::now()) {}

void Reporter::ClearProgress() {
  if (!progress_shown_) return;
  console_.err << "\r\033[K";
  progress_shown_ = false;
}

void Reporter::DrawProgress(bool force) {
  if (!console_.terminal) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  char line[128];
  std::snprintf(line, sizeof line, "\r\033[K%zu/%zu files, %.1f s of audio, %.0fx real time", done_, total_,
                audio_seconds_, elapsed > 0 ? audio_seconds_ / elapsed : 0.0);
  console_.err << line << std::flush;
  progress_shown_ = true;
}

void Reporter::Error(const std::string& file, const std::string& problem) {
  std::lock_guard lock(mutex_);
  ClearProgress();
  console_.err << "g729: " << file << ": " << problem << "\n";
  DrawProgress(true);
}

void Reporter::Note(const std::string& file, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!notes_) return;
  ClearProgress();
  console_.err << file << ": " << text << "\n";
  DrawProgress(true);
}

void Reporter::AddAudio(double seconds) {
  std::lock_guard lock(mutex_);
  audio_seconds_ += seconds;
  DrawProgress(false);
}

void Reporter::FileDone() {
  std::lock_guard lock(mutex_);
  ++done_;
  DrawProgress(true);
}

void Reporter::Finish() {
  std::lock_guard lock(mutex_);
  ClearProgress();
  console_.err << std::flush;
}

int RunJobs(const std::vector<FilePair>& pairs, unsigned jobs, Console& console,
            const std::function<void(const Job&)>& work) {
  // One file: its notes always; many: off a terminal nothing but errors.
  Reporter reporter(console, pairs.size(), pairs.size() == 1 || console.terminal);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto worker = [&] {
    for (size_t i = next++; i < pairs.size(); i = next++) {
      const FilePair& pair = pairs[i];
      try {
        if (!pair.problem.empty()) throw media::MediaError(pair.input.string(), pair.problem);
        work(Job{pair, reporter});
      } catch (const media::MediaError& error) {
        reporter.Error(error.Path(), error.what());
        failed = true;
      } catch (const std::exception& error) {
        reporter.Error(pair.input.string(), error.what());
        failed = true;
      }
      reporter.FileDone();
    }
  };
  const size_t threads = std::min<size_t>(std::max(1u, jobs), pairs.size());
  if (threads <= 1) {
    worker();
  } else {
    std::vector<std::jthread> pool;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
  }
  reporter.Finish();
  return failed ? 1 : 0;
}

}  // namespace cli
