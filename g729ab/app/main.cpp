#include "app/program.h"
#include "platform/framework.h"

// The framework's application object lives for the whole process.
FrameworkApplication theApplication;

int main(int argc, char** argv) { return RunProgram(argc, argv); }
