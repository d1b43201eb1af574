#include "platform/framework.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

FrameworkApplication* currentApplication = nullptr;
const char moduleAnchor = 0;  // its address is the module handle

// /proc/self/cmdline holds the arguments, each ended by a NUL.
std::string ReadCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  while (!line.empty() && line.back() == '\0') line.pop_back();
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  return line;
}

}  // namespace

char* GetCommandLineA() {
  static std::string commandLine = ReadCommandLine();
  return commandLine.data();
}

HMODULE GetModuleHandleA(const char* moduleName) { return moduleName == nullptr ? &moduleAnchor : nullptr; }

FrameworkApplication::FrameworkApplication(const char* applicationName) : name_(applicationName) {
  if (currentApplication == nullptr) currentApplication = this;
}

FrameworkApplication::~FrameworkApplication() {
  if (currentApplication == this) currentApplication = nullptr;
}

FrameworkApplication* FrameworkApplication::Current() { return currentApplication; }

int StartFramework(HINSTANCE module, HINSTANCE /*previousInstance*/, char* commandLine, int /*showWindow*/) {
  if (currentApplication == nullptr || module == nullptr || commandLine == nullptr) return 0;
  return 1;
}
