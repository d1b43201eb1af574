#include "options.h"

#include <CLI/CLI.hpp>

#include <map>
#include <thread>

#include "media/frames.h"

namespace cli {
namespace {

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error_a, error_b;
  if (std::filesystem::equivalent(a, b, error_a)) return true;
  const auto canonical_a = std::filesystem::weakly_canonical(a, error_a);
  const auto canonical_b = std::filesystem::weakly_canonical(b, error_b);
  return !error_a && !error_b && canonical_a == canonical_b;
}

}  // namespace

void AddFileOptions(CLI::App& command, FileOptions& options) {
  command.add_option("files", options.files, "IN OUT, or with -o the inputs IN...")->required();
  command.add_option("-o,--output-dir", options.output_directory,
                     "write each input's output into DIR under the input's name (created if missing)");
  command.add_option("-j,--jobs", options.jobs, "files worked on in parallel with -o (default: one per core)")
      ->check(CLI::Range(1u, 1024u));
}

void AddLossOptions(CLI::App& command, LossOptions& options, const std::string& loss_help) {
  command.add_option("--loss", options.loss, loss_help)->check(CLI::Range(0.0, 100.0));
  command.add_option("--burst", options.burst,
                     "mean length of a loss burst in frames (Gilbert-Elliott channel); default: independent losses")
      ->check(CLI::Range(1.0, 1e9));
  command.add_option("--seed", options.seed, "seed of the loss pattern (the same seed repeats it)")
      ->default_val(options.seed);
}

void AddFormatOption(CLI::App& command, std::string& format, const std::string& what) {
  std::vector<std::string> names;
  for (const media::BitstreamFormat* f : media::BitstreamFormats()) names.emplace_back(f->name);
  command.add_option("--format", format, what)->check(CLI::IsMember(names));
}

std::vector<FilePair> PlanOutputs(const FileOptions& options, const std::string& extension) {
  std::vector<FilePair> pairs;
  if (options.output_directory.empty()) {
    if (options.files.size() != 2) throw UsageError("give IN OUT, or -o DIR IN...");
    pairs.push_back({options.files[0], options.files[1], ""});
  } else {
    const std::filesystem::path directory = options.output_directory;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (!std::filesystem::is_directory(directory)) {
      throw UsageError(options.output_directory + ": cannot make the output directory");
    }
    std::map<std::filesystem::path, std::filesystem::path> claimed;
    for (const std::string& file : options.files) {
      std::filesystem::path input = file;
      FilePair pair{input, directory / input.filename().replace_extension(extension), ""};
      const std::filesystem::path key = std::filesystem::weakly_canonical(pair.output, error);
      const auto [it, fresh] = claimed.emplace(key, input);
      if (!fresh) pair.problem = "has the same output name as " + it->second.string() + ": " + pair.output.string();
      pairs.push_back(pair);
    }
  }
  for (FilePair& pair : pairs) {
    for (const FilePair& other : pairs) {
      if (pair.problem.empty() && SameFile(pair.output, other.input)) {
        pair.problem = "the output " + pair.output.string() + " is an input";
      }
    }
  }
  return pairs;
}

const media::BitstreamFormat* OutputFormat(const std::string& format_option, const std::filesystem::path& path) {
  if (!format_option.empty()) return media::FindFormatByName(format_option);
  const media::BitstreamFormat* format = media::FindFormatByExtension(path);
  if (format == nullptr) {
    throw UsageError(path.string() + ": unknown bitstream extension \"" + path.extension().string() + "\" (use " +
                     media::FormatNames(false) + ", or --format)");
  }
  return format;
}

unsigned JobCount(const FileOptions& options) {
  if (options.jobs > 0) return options.jobs;
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace cli
