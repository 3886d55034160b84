// The fixture of the COMMAND.COM tests: the real interpreter run on a
// temporary drive, a line given byte for byte as the front end gives it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tools/command/command_line.h"

namespace commandtest {

// The interpreter's output with CR LF line ends turned into LF.
inline std::string Plain(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

class CommandProgram : public ::testing::Test {
 protected:
  harness::TempDrive drive;

  // Runs COMMAND.COM with the arguments in the drive's root (or a folder).
  int Run(const std::vector<std::string>& args, std::string* output,
          const std::vector<std::string>& env = {}, const std::string& folder = "") {
    std::vector<std::string> argv = {harness::DistDir() + "/COMMAND.COM"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> fullEnv = {drive.DrivesEnv(), "BKD_COMMAND_TAIL"};
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    std::string raw;
    int code = harness::RunCommand(
        argv, folder.empty() ? drive.Path() : drive.Path() + "/" + folder, &raw, fullEnv);
    *output = Plain(raw);
    return code;
  }

  // Runs "/C line" with the whole line given byte for byte, as the front end does.
  int RunLine(const std::string& line, std::string* output,
              const std::vector<std::string>& env = {}) {
    std::vector<std::string> words = command::SplitAtBlanks(line);
    words.insert(words.begin(), "/C");
    std::vector<std::string> fullEnv = {"BKD_COMMAND_TAIL=/C " + line};
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    std::vector<std::string> argv = {harness::DistDir() + "/COMMAND.COM"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<std::string> all = {drive.DrivesEnv()};
    all.insert(all.end(), fullEnv.begin(), fullEnv.end());
    std::string raw;
    int code = harness::RunCommand(argv, drive.Path(), &raw, all);
    *output = Plain(raw);
    return code;
  }

  // Every path below the drive's root with its size, one a line, sorted:
  // compared before and after to show that nothing was made or changed.
  std::string Listing() const {
    std::vector<std::string> rows;
    for (const auto& e : std::filesystem::recursive_directory_iterator(drive.Path())) {
      std::string rel = e.path().string().substr(drive.Path().size());
      rows.push_back(rel + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : "/"));
    }
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const std::string& r : rows) out += r + "\n";
    return out;
  }

  // Starts the interpreter's prompt on a terminal, in the drive's root.
  void StartPrompt(harness::Terminal& term, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {drive.DrivesEnv()};
    all.insert(all.end(), env.begin(), env.end());
    term.Start(harness::DistDir() + "/COMMAND.COM", {}, all, drive.Path());
    ASSERT_TRUE(term.WaitForText(1, 1, "C:\\>")) << term.Dump();
  }

  // A shell script that a test uses as a program.
  void MakeScript(const std::string& rel, const std::string& body) {
    drive.MakeFile(rel, "#!/bin/sh\n" + body + "\n");
    chmod((drive.Path() + "/" + rel).c_str(), 0755);
  }
};

}  // namespace commandtest
