// Host paths stay on the drive map inside the DOS machine. There a path
// written with '/' is a DOS path on the current drive ('/' read as '\'), so
// with no drive mapped onto '/' a host path outside BKD_DRIVES is never
// opened, created or run by COMMAND.COM, RunProgram, or PKZIP and PKUNZIP
// run by our COMMAND.COM or as a child of the front end. With BKD_DRIVES
// unset the default map (C: the home directory, D: '/') keeps host paths
// reachable. (The archivers started from a Linux shell take host paths:
// tests/outside_dos_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

constexpr const char* Secret = "outside the drives\n";

// Where a case runs.
enum class Map {
  DriveOnly,       // BKD_DRIVES=C=<drive>, started in the drive
  StartedOutside,  // BKD_DRIVES=C=<drive>, started in the outside directory
  DefaultMap,      // BKD_DRIVES unset, started in the drive (below /tmp)
};

// How a tool is started.
enum class Via {
  Direct,        // as argv says (COMMAND.COM, or a tool from a Linux shell)
  UnderCommand,  // the tool by COMMAND.COM /C from drive D:, the build's programs
  AsChild,       // with the command tail the front end hands its children
};

struct HostPathCase {
  const char* title;
  Map map;
  Via via;
  std::vector<std::string> argv;           // "@OUT" stands for the outside directory's host path
  bool succeeds;                           // exit code 0
  std::vector<std::string> absentOutside;  // names that must not appear outside
  const char* driveFile;                   // a file the run must make on the drive ("" none)
};

std::string Expand(const std::string& s, const std::string& outside) {
  std::string out = s;
  for (std::size_t at; (at = out.find("@OUT")) != std::string::npos;) out.replace(at, 4, outside);
  return out;
}

TEST(HostPaths, NoProgramOpensAHostPathOutsideTheDrives) {
  const std::string command = harness::DistDir() + "/COMMAND.COM";
  const std::string pkzip = harness::DistDir() + "/PKZIP.EXE";
  const std::string pkunzip = harness::DistDir() + "/PKUNZIP.EXE";
  const HostPathCase cases[] = {
      // COMMAND.COM
      {"echo into a host path",
       Map::DriveOnly,
       Via::Direct,
       {command, "/C", "echo a > @OUT/x"},
       true,
       {"x"},
       ""},
      {"echo appended to a host path",
       Map::DriveOnly,
       Via::Direct,
       {command, "/C", "echo a >> @OUT/in.txt"},
       true,
       {},
       ""},
      {"type a host file",
       Map::DriveOnly,
       Via::Direct,
       {command, "/C", "type @OUT/in.txt"},
       true,
       {},
       ""},
      {"an answer read from a host file",
       Map::DriveOnly,
       Via::Direct,
       {command, "/C", "del *.* < @OUT/answer"},
       true,
       {},
       ""},
      {"md a host directory",
       Map::DriveOnly,
       Via::Direct,
       {command, "/C", "md @OUT/newdir"},
       true,
       {"newdir"},
       ""},
      {"copy to a host path",
       Map::DriveOnly,
       Via::Direct,
       {command, "/C", "copy IN.TXT C:@OUT/copied"},
       true,
       {"copied"},
       ""},
      {"run a host program by its path",
       Map::DriveOnly,
       Via::Direct,
       {command, "/C", "@OUT/prog.sh"},
       false,
       {"ran"},
       ""},
      {"forward slashes on the drive",
       Map::DriveOnly,
       Via::Direct,
       {command, "/C", "echo a > /SUB/x"},
       true,
       {},
       "SUB/x"},
      // PKZIP (COMMAND.COM carries no name outside code page 437: such
      // names come as the front end's child)
      {"PKZIP archive at a host path",
       Map::DriveOnly,
       Via::UnderCommand,
       {pkzip, "@OUT/x.zip", "IN.TXT"},
       false,
       {"x.zip"},
       ""},
      {"PKZIP a host file",
       Map::DriveOnly,
       Via::UnderCommand,
       {pkzip, "NEW.ZIP", "@OUT/in.txt"},
       false,
       {},
       ""},
      {"PKZIP a host file named in UTF-8",
       Map::DriveOnly,
       Via::AsChild,
       {pkzip, "NEW.ZIP", "@OUT/\xe6\x97\xa5.txt"},
       false,
       {},
       ""},
      {"PKZIP above the drive root",
       Map::DriveOnly,
       Via::AsChild,
       {pkzip, "NEW.ZIP", "../\xe6\x97\xa5.txt"},
       false,
       {},
       ""},
      {"PKZIP a list file at a host path",
       Map::DriveOnly,
       Via::UnderCommand,
       {pkzip, "NEW.ZIP", "@@OUT/list"},
       false,
       {},
       ""},
      {"PKZIP started outside the drives",
       Map::StartedOutside,
       Via::AsChild,
       {pkzip, "x.zip", "in.txt"},
       false,
       {"x.zip"},
       ""},
      {"PKZIP with slashes on the drive",
       Map::DriveOnly,
       Via::UnderCommand,
       {pkzip, "/SUB/A.ZIP", "/IN.TXT"},
       true,
       {},
       "SUB/A.ZIP"},
      {"PKZIP a UTF-8 name on the drive",
       Map::DriveOnly,
       Via::AsChild,
       {pkzip, "U.ZIP", "\xe6\x97\xa5.txt"},
       true,
       {},
       "U.ZIP"},
      // PKUNZIP
      {"PKUNZIP an archive at a host path",
       Map::DriveOnly,
       Via::UnderCommand,
       {pkunzip, "-o", "@OUT/b.zip"},
       false,
       {},
       ""},
      {"PKUNZIP into a host directory",
       Map::DriveOnly,
       Via::UnderCommand,
       {pkunzip, "-o", "B.ZIP", "@OUT/t/"},
       true,
       {"t"},
       ""},
      // As a child of the front end (its command tail handed down).
      {"PKZIP as the front end's child, archive at a host path",
       Map::DriveOnly,
       Via::AsChild,
       {pkzip, "@OUT/x.zip", "IN.TXT"},
       false,
       {"x.zip"},
       ""},
      // The default map: D: is '/', so host paths work.
      {"default map: PKZIP at a host path",
       Map::DefaultMap,
       Via::UnderCommand,
       {pkzip, "@OUT/d.zip", "IN.TXT"},
       true,
       {},
       ""},
      {"default map: echo into a host path",
       Map::DefaultMap,
       Via::Direct,
       {command, "/C", "echo a > @OUT/e"},
       true,
       {},
       ""},
  };
  for (const HostPathCase& c : cases) {
    SCOPED_TRACE(c.title);
    harness::TempDrive drive, outside;
    drive.MakeFile("IN.TXT", "on the drive\r\n");
    drive.MakeFile("\xe6\x97\xa5.txt", "utf-8 name\r\n");
    drive.MakeDir("SUB");
    outside.MakeFile("in.txt", Secret);
    outside.MakeFile("\xe6\x97\xa5.txt", Secret);
    outside.MakeFile("list", outside.Path() + "/in.txt\r\n");
    outside.MakeFile("answer", "Y\n");
    outside.MakeFile("prog.sh", "#!/bin/sh\necho ran > " + outside.Path() + "/ran\n");
    chmod((outside.Path() + "/prog.sh").c_str(), 0755);
    std::string out;
    ASSERT_EQ(harness::RunCommand({"zip", "-q", outside.Path() + "/b.zip", "in.txt"},
                                  outside.Path(), &out),
              0);
    ASSERT_EQ(
        harness::RunCommand({"zip", "-q", drive.Path() + "/B.ZIP", "in.txt"}, outside.Path(), &out),
        0);

    std::vector<std::string> argv;
    for (const std::string& a : c.argv) argv.push_back(Expand(a, outside.Path()));
    std::vector<std::string> env;
    std::string tail;
    for (std::size_t k = 1; k < argv.size(); ++k) tail += " " + argv[k];
    if (c.via == Via::UnderCommand) {
      // The tool by its DOS path: on D: (the build's programs), or on the
      // default map's D: ('/').
      std::string tool = argv[0];
      for (char& ch : tool)
        if (ch == '/') ch = '\\';
      tool = c.map == Map::DefaultMap ? "D:" + tool : "D:" + tool.substr(tool.rfind('\\'));
      argv = {command, "/C", tool + tail};
    } else if (c.via == Via::AsChild) {
      env.push_back("BKD_COMMAND_TAIL=" + tail);
    }
    if (c.map != Map::DefaultMap)
      env.push_back(
          drive.DrivesEnv('C', c.via == Via::UnderCommand ? "D=" + harness::DistDir() : ""));
    std::string cwd = c.map == Map::StartedOutside ? outside.Path() : drive.Path();
    int code = harness::RunCommand(argv, cwd, &out, env);
    if (c.succeeds) {
      EXPECT_EQ(code, 0) << out;
    } else {
      EXPECT_NE(code, 0) << out;
    }
    EXPECT_EQ(out.find("outside the drives"), std::string::npos) << out;
    EXPECT_EQ(outside.ReadFile("in.txt"), Secret);
    EXPECT_TRUE(drive.Exists("IN.TXT"));
    for (const std::string& name : c.absentOutside)
      EXPECT_FALSE(outside.Exists(name)) << name << "\n" << out;
    if (*c.driveFile) {
      EXPECT_TRUE(drive.Exists(c.driveFile)) << out;
    }
    if (c.map == Map::DefaultMap && c.argv[0] == pkzip) {
      EXPECT_TRUE(outside.Exists("d.zip")) << out;
    }
    if (c.map == Map::DefaultMap && c.argv[0] == command) {
      EXPECT_TRUE(outside.Exists("e")) << out;
    }
  }
}

// RunProgram reads a program path with '/' as a DOS path on the current
// drive: a host program outside the drives does not start (status 2), one
// on the drive does.
TEST(HostPaths, RunProgramRunsNothingOutsideTheDrives) {
  harness::TempDrive drive, outside;
  outside.MakeFile("prog.sh", "#!/bin/sh\necho ran outside\n");
  chmod((outside.Path() + "/prog.sh").c_str(), 0755);
  drive.MakeFile("PROG.SH", "#!/bin/sh\necho ran inside\n");
  chmod((drive.Path() + "/PROG.SH").c_str(), 0755);
  struct {
    std::string program;
    const char* status;
    const char* seen;
  } cases[] = {{outside.Path() + "/prog.sh", "STATUS 2", nullptr},
               {"/PROG.SH", "STATUS 0", "ran inside"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    harness::Terminal t;
    t.Start(std::string(BKD_DRIVERS_DIR) + "/shell_driver", {"program", c.program},
            {drive.DrivesEnv()}, drive.Path());
    EXPECT_TRUE(t.WaitForAnywhere(c.status)) << t.Dump();
    if (c.seen) {
      EXPECT_TRUE(t.WaitForAnywhere(c.seen)) << t.Dump();
    }
    EXPECT_EQ(t.Dump().find("ran outside"), std::string::npos) << t.Dump();
  }
}

}  // namespace
