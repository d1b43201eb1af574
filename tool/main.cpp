// The g729 command table. A new command is one file defining its Command and
// one line here.
#include <unistd.h>

#include <iostream>

#include "command.h"

namespace {

const cli::Command kCommands[] = {
    cli::kEncodeCommand,
    cli::kDecodeCommand,
    cli::kTranscodeCommand,
    cli::kInfoCommand,
    cli::kReportCommand,
};

}  // namespace

int main(int argc, char** argv) {
  cli::Console console{std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  return cli::Run(kCommands, std::vector<std::string>(argv + 1, argv + argc), console);
}
