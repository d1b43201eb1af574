// Options shared by the commands: the files (IN OUT, or -o DIR IN...), the
// number of parallel jobs, the bitstream format override, and turning them
// into (input, output) pairs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace media {
struct BitstreamFormat;
}

namespace cli {

// A mistake on the command line found after parsing.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileOptions {
  std::vector<std::string> files;
  std::string output_directory;
  unsigned jobs = 0;  // 0: one per core
};

// FILES positionals, -o/--output-dir and -j/--jobs.
void AddFileOptions(CLI::App& command, FileOptions& options);

// The lossy channel of transcode and report: --loss P, --burst L, --seed S.
struct LossOptions {
  double loss = 0;  // percent of the sent frames
  std::optional<double> burst;
  uint64_t seed = 1;
};
void AddLossOptions(CLI::App& command, LossOptions& options, const std::string& loss_help);

// --format NAME, checked against the bitstream format table.
void AddFormatOption(CLI::App& command, std::string& format, const std::string& what);

struct FilePair {
  std::filesystem::path input;
  std::filesystem::path output;
  std::string problem;  // set when this pair must not run (output is an input, two inputs share an output)
};

// IN OUT (exactly two files, no -o), or each IN into DIR under its own name
// with `extension`. Throws UsageError for a wrong number of files.
std::vector<FilePair> PlanOutputs(const FileOptions& options, const std::string& extension);

// The bitstream format named by --format, or by the path's extension.
const media::BitstreamFormat* OutputFormat(const std::string& format_option, const std::filesystem::path& path);

unsigned JobCount(const FileOptions& options);

}  // namespace cli
