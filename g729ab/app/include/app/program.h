// The program: starts the framework, prints the usage line when no file is
// named, and otherwise transcodes the file. Returns the exit status.
#pragma once

int RunProgram(int argc, char** argv);
