// run_host: an outside host's run that hangs or writes nothing is tried
// again (at most twice more, each retry said), and one that writes something
// is taken as it is, wrong or right.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace StandardEffects::testing {
namespace {

// A host that counts its runs in `counter` and behaves as `script` says
// for the run of that number ($n).
RunResult run_counted(const TempDir& dir, const std::string& script, std::chrono::seconds timeout,
                      std::chrono::seconds retry_timeout, std::string* said) {
  RunOptions options;
  options.timeout = timeout;
  const std::string counter = dir.str("runs");
  ::testing::internal::CaptureStdout();
  RunResult r = run_host(
      "/bin/sh",
      {"-c", "n=$(( $(cat " + counter + " 2>/dev/null || echo 0) + 1 )); echo $n > " + counter + "; " + script},
      options, wrote_output, retry_timeout);
  *said = ::testing::internal::GetCapturedStdout();
  return r;
}

int runs(const TempDir& dir) {
  std::ifstream in(dir / "runs");
  int n = 0;
  in >> n;
  return n;
}

TEST(HostRuns, ARunThatWritesNothingIsTriedAgainAndSaysSo) {
  TempDir dir("host-runs");
  std::string said;
  const RunResult r =
      run_counted(dir, "[ $n -ge 3 ] && echo frames", std::chrono::seconds(30), std::chrono::seconds(20), &said);
  EXPECT_EQ(r.out, "frames\n");
  EXPECT_EQ(runs(dir), 3);
  EXPECT_NE(said.find("[ retry ] sh ended (status 1, signal 0) having written nothing; running it again (try 2 of 3"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("(try 3 of 3, 20 s)"), std::string::npos) << said;
}

TEST(HostRuns, AHangIsTriedAgainWithTheShorterTimeoutAndAtMostTwiceMore) {
  TempDir dir("host-runs");
  std::string said;
  const RunResult r = run_counted(dir, "exec sleep 30", std::chrono::seconds(2), std::chrono::seconds(1), &said);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(runs(dir), 3);
  EXPECT_NE(said.find("sh timed out after 2 s; running it again (try 2 of 3, 1 s)"), std::string::npos) << said;
  EXPECT_NE(said.find("sh timed out after 1 s; running it again (try 3 of 3, 1 s)"), std::string::npos) << said;
}

TEST(HostRuns, ARunThatWritesSomethingIsTakenAtOnceWrongOrRight) {
  TempDir dir("host-runs");
  std::string said;
  const RunResult r = run_counted(dir, "echo wrong; exit 3", std::chrono::seconds(30), std::chrono::seconds(20), &said);
  EXPECT_EQ(r.out, "wrong\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(runs(dir), 1);
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace StandardEffects::testing
