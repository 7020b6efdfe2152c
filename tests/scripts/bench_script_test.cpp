// The benchmark runner (`make bench`): every program of the tree runs, each
// writes its results where the runner says however it changes its folder,
// and one that fails is reported without stopping the others.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class BenchScript : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vexbenchscript-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    fs::create_directories(root / "build" / "bench");
    fs::create_directories(root / "work");
    fs::create_directories(root / "elsewhere");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A benchmark program: a script that runs `body` with its output file in
  // $out (taken from --benchmark_out=).
  void Program(const std::string& name, const std::string& body) {
    const fs::path p = root / "build" / "bench" / name;
    std::ofstream(p)
        << "#!/bin/sh\n"
           "for a in \"$@\"; do case $a in --benchmark_out=*) out=${a#--benchmark_out=};; esac; done\n"
        << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // Runs the runner from the work folder; its exit status, and its output.
  int Run(std::string& output) {
    const std::string log = (root / "log").string();
    const std::string cmd = "cd '" + (root / "work").string() +
                            "' && bash '" VEX_SOURCE_DIR "/scripts/bench.sh' '" + (root / "build").string() +
                            "' >'" + log + "' 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
  }

  fs::path root;
};

TEST_F(BenchScript, EveryProgramRunsAndAFailureIsReportedAtTheEnd) {
  // The first changes its folder before it writes, as the operator's
  // benchmark does; the second fails; the third must still run.
  Program("a_bench", "cd '" + (root / "elsewhere").string() + "' && echo a > \"$out\"");
  Program("b_bench", "echo b > \"$out\"; exit 3");
  Program("c_bench", "echo c > \"$out\"");
  std::string output;
  EXPECT_EQ(Run(output), 1) << output;
  const fs::path results = root / "work" / "bench" / "results";
  EXPECT_EQ(Read(results / "a_bench.json"), "a") << output;
  EXPECT_EQ(Read(results / "c_bench.json"), "c") << output;
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
  EXPECT_NE(output.find("b_bench FAILED (exit status 3)"), std::string::npos) << output;
  EXPECT_NE(output.find("1 benchmark program(s) failed: b_bench"), std::string::npos) << output;
}

TEST_F(BenchScript, AllSucceedingEndsWithZeroAndNoneBuiltIsAnError) {
  std::string output;
  EXPECT_NE(Run(output), 0) << output;
  EXPECT_NE(output.find("no benchmarks built yet"), std::string::npos) << output;
  Program("a_bench", "echo a > \"$out\"");
  EXPECT_EQ(Run(output), 0) << output;
  EXPECT_EQ(Read(root / "work" / "bench" / "results" / "a_bench.json"), "a");
}

}  // namespace
