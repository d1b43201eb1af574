// The application framework that the program starts before anything else,
// and the process services that feed its start. Of the framework only a
// success or failure answer is used.
#pragma once

using HMODULE = const void*;
using HINSTANCE = HMODULE;

// The process's whole command line as one string: the arguments joined by
// single blanks. Stays valid for the life of the process.
char* GetCommandLineA();

// With no name: the handle of the program's own module. Any other name: null
// (this platform loads no other modules by name).
HMODULE GetModuleHandleA(const char* moduleName);

// The program's one application object. The executable defines it as a
// process-wide object, so that it exists before main runs and goes away after
// main returns; while it exists the framework can be started.
class FrameworkApplication {
 public:
  explicit FrameworkApplication(const char* applicationName = nullptr);
  ~FrameworkApplication();
  FrameworkApplication(const FrameworkApplication&) = delete;
  FrameworkApplication& operator=(const FrameworkApplication&) = delete;

  const char* Name() const { return name_; }
  // The object that exists now, or null.
  static FrameworkApplication* Current();

 private:
  const char* name_;
};

// Starts the framework for this module. Returns nonzero on success; zero
// when there is no application object, no module handle or no command line.
int StartFramework(HINSTANCE module, HINSTANCE previousInstance, char* commandLine, int showWindow);
