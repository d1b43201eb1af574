// The program entry in-process: the framework start decides before anything
// else; this test binary has no application object of its own.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/program.h"
#include "platform/framework.h"

namespace {

char program[] = "tool";
char* noArguments[] = {program, nullptr};

TEST(RunProgram, AFailedFrameworkStartEndsTheRunBeforeTheArgumentsAreLookedAt) {
  ASSERT_EQ(FrameworkApplication::Current(), nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunProgram(1, noArguments), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fatal Error: MFC initialization failed\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(RunProgram, WithTheApplicationObjectTheStartSucceeds) {
  const FrameworkApplication application;
  EXPECT_EQ(FrameworkApplication::Current(), &application);
  EXPECT_EQ(application.Name(), nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunProgram(1, noArguments), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "tool file_name [vad]\r\n");
}

TEST(Framework, ProcessServicesFeedTheStart) {
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
  EXPECT_EQ(std::string(GetCommandLineA()).rfind(program_invocation_name, 0), 0u);  // starts with argv[0]
  EXPECT_EQ(StartFramework(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), 0), 0);
  const FrameworkApplication application;
  EXPECT_NE(StartFramework(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), 0), 0);
  EXPECT_EQ(StartFramework(nullptr, nullptr, GetCommandLineA(), 0), 0);
}

}  // namespace
