// Shared set-up of the exchange tests: a temporary folder that goes with the
// test, and whole files read and written as bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/grid/gridtest.h"
#include "tests/tempdir.h"

namespace gridtest {

struct TempDir : testutil::TempDir {
  TempDir() : testutil::TempDir("gridx") {}
};

inline AnsiString ReadBytes(const AnsiString& name) {
  std::ifstream in(name, std::ios::binary);
  return AnsiString(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const AnsiString& name, const AnsiString& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a Python script of the test with the given arguments and returns
// what it printed; a script that fails fails the test.
inline std::string RunPython(const TempDir& dir, const std::string& script,
                             const std::vector<std::string>& args) {
  const std::filesystem::path file = dir.path / "script.py";
  const std::filesystem::path out = dir.path / "script.out";
  {
    std::ofstream f(file);
    f << script;
  }
  // Debian's interpreter, which the packages of the readers extend.
  std::string command = "/usr/bin/python3 '" + file.string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " > '" + out.string() + "'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return ReadBytes(out.string());
}

// Fills every cell of a grid (fixed ones included) from rows of texts.
inline void Fill(TRirIrovevEdod* grid, std::initializer_list<std::initializer_list<const char*>> rows) {
  int r = 0;
  for (const auto& row : rows) {
    int c = 0;
    for (const char* t : row) grid->SetCells(c++, r, t);
    ++r;
  }
}

}  // namespace gridtest
