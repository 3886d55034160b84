// Scenario helpers for the option menu and job tests: the stand-in tool's
// record of its runs, and archives made and read by Info-ZIP. The session
// itself (a drive, bkd on a pseudo-terminal, the steps to the File Function
// screen) is scenario::Session of tests/session.h.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/session.h"

namespace job_scenario {

namespace fs = std::filesystem;

using scenario::TagChar;

using scenario::RecorderPath;

// One run recorded by the stand-in tool.
struct ToolRun {
  std::string program;
  std::string cwd;
  std::string tail;
  bool tailSet = false;
  std::vector<std::string> args;
  std::vector<std::string> lists;
};

// Reads the stand-in tool's log; empty when it never ran.
inline std::vector<ToolRun> ReadToolRuns(const std::string& logPath) {
  std::vector<ToolRun> runs;
  std::ifstream in(logPath, std::ios::binary);
  std::string line;
  ToolRun run;
  auto value = [&](const char* key) { return line.substr(std::string(key).size()); };
  while (std::getline(in, line)) {
    if (line.rfind("program=", 0) == 0) {
      run = ToolRun();
      run.program = value("program=");
    } else if (line.rfind("cwd=", 0) == 0) {
      run.cwd = value("cwd=");
    } else if (line.rfind("tail=", 0) == 0) {
      run.tail = value("tail=");
      run.tailSet = true;
    } else if (line.rfind("arg=", 0) == 0) {
      run.args.push_back(value("arg="));
    } else if (line.rfind("list=", 0) == 0) {
      run.lists.push_back(value("list="));
    } else if (line == "end") {
      runs.push_back(run);
    }
  }
  return runs;
}

// The one session class of the scenario tests (tests/session.h).
using scenario::Session;

// Creates a ZIP archive from (name, content) members with Info-ZIP's zip.
inline void MakeArchive(const harness::TempDrive& drive, const std::string& rel,
                        const std::vector<std::pair<std::string, std::string>>& members) {
  harness::TempDrive staging;
  fs::create_directories(fs::path(drive.Path() + "/" + rel).parent_path());
  std::vector<std::string> argv = {"zip", "-q", "-X", drive.Path() + "/" + rel};
  for (const auto& [name, content] : members) {
    staging.MakeFile(name, content);
    argv.push_back(name);
  }
  std::string out;
  ASSERT_EQ(harness::RunCommand(argv, staging.Path(), &out), 0) << out;
}

// Member names of an archive by Info-ZIP's "unzip -l", in archive order.
inline std::vector<std::string> ArchiveMembers(const std::string& archive) {
  std::string out;
  std::vector<std::string> names;
  if (harness::RunCommand({"unzip", "-l", archive}, "/", &out) != 0) return names;
  std::istringstream in(out);
  std::string line;
  int dashes = 0;
  while (std::getline(in, line)) {
    if (line.rfind("---------", 0) == 0) {
      ++dashes;
      continue;
    }
    if (dashes != 1) continue;
    std::istringstream fields(line);
    std::string length, date, time, name;
    fields >> length >> date >> time;
    std::getline(fields, name);
    names.push_back(name.substr(name.find_first_not_of(' ')));
  }
  return names;
}

// True when Info-ZIP's "unzip -t" passes the archive.
inline bool ArchiveTestsClean(const std::string& archive) {
  std::string out;
  return harness::RunCommand({"unzip", "-t", archive}, "/", &out) == 0;
}

}  // namespace job_scenario
