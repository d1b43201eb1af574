#include <CLI/CLI.hpp>

#include <algorithm>

#include "command.h"

namespace cli {

int Run(std::span<const Command> commands, const std::vector<std::string>& args, Console& console) {
  CLI::App app("Encodes, decodes, transcodes and inspects G.729 Annex A/B files.", "g729");
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("g729: ") + error.what() + " (--help lists the options)\n";
  });
  std::string examples = "Examples:\n";
  std::vector<Action> actions(commands.size());
  std::vector<CLI::App*> subcommands;
  for (size_t i = 0; i < commands.size(); ++i) {
    CLI::App* sub = app.add_subcommand(commands[i].name, commands[i].summary);
    actions[i] = commands[i].attach(*sub);
    subcommands.push_back(sub);
    examples += "  g729 " + std::string(commands[i].name) + " --help\n";
  }
  app.footer(examples);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error, console.out, console.err);
    return code == 0 ? 0 : 1;
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    if (subcommands[i]->parsed()) return actions[i](console);
  }
  return 1;
}

}  // namespace cli
