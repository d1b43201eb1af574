// The g729 tool's commands: each command file defines one Command, and
// main.cpp lists them in its table. Run() parses a command line against a
// table and runs the command it names, in-process, so that tests and fuzzers
// drive the tool as a user would.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// Where a run's text goes. `terminal` turns the progress line on.
struct Console {
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;
};

using Action = std::function<int(Console& console)>;

struct Command {
  const char* name;
  const char* summary;
  // Adds the command's options and examples to its sub-application and
  // returns the action to run once the command line is parsed.
  Action (*attach)(CLI::App& command);
};

// Runs `args` (without the program name); returns the exit status: 0 on
// success, 1 on any failure (usage errors included).
int Run(std::span<const Command> commands, const std::vector<std::string>& args, Console& console);

extern const Command kEncodeCommand;
extern const Command kDecodeCommand;
extern const Command kTranscodeCommand;
extern const Command kInfoCommand;
extern const Command kReportCommand;

}  // namespace cli
