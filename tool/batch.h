// Work on many files: each (input, output) pair is one job, run on a pool of
// threads. Errors and notes are whole lines on the error stream, each naming
// its file; on a terminal a progress line (files done, audio seconds, speed)
// stands below them. A failed job does not stop the others.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "command.h"
#include "options.h"

namespace cli {

// Serialises the lines of all jobs on the error stream.
class Reporter {
 public:
  Reporter(Console& console, size_t total_files, bool notes);
  void Error(const std::string& file, const std::string& problem);
  void Note(const std::string& file, const std::string& text);
  void AddAudio(double seconds);  // audio worked through, for the progress line
  void FileDone();
  void Finish();  // clears the progress line

 private:
  void DrawProgress(bool force);  // with mutex_ held
  void ClearProgress();           // with mutex_ held
  Console& console_;
  std::mutex mutex_;
  size_t total_ = 0;
  size_t done_ = 0;
  double audio_seconds_ = 0;
  bool notes_ = true;
  bool progress_shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

// What one job sees: its files and the shared reporter.
struct Job {
  const FilePair& files;
  Reporter& reporter;
  void Note(const std::string& text) const { reporter.Note(files.input.string(), text); }
};

// Runs `work` on every pair, `jobs` at a time (more than one only with -o),
// reporting each failure (media::MediaError names its file; any other
// exception is put on the input). Returns 0 when all succeeded, else 1.
int RunJobs(const std::vector<FilePair>& pairs, unsigned jobs, Console& console,
            const std::function<void(const Job&)>& work);

}  // namespace cli
