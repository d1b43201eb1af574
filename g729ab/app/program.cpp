#include "app/program.h"

#include <cstdio>
#include <iostream>

#include "platform/framework.h"
#include "transcode/transcode.h"

int RunProgram(int argc, char** argv) {
  if (StartFramework(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), 0) == 0) {
    std::cerr << "Fatal Error: MFC initialization failed" << std::endl;
    return 1;
  }
  if (argc < 2) {
    std::printf("%s file_name [vad]\r\n", argv[0]);
    return 1;
  }
  return TranscodeFile(argc, argv);
}
