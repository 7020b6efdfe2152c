// Shared set-up of the exchange tests: a temporary folder that goes with the
// test, and whole files read and written as bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/grid/gridtest.h"

namespace gridtest {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "gridx.XXXXXX").string();
    path = mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  AnsiString File(const char* name) const { return (path / name).string(); }
};

inline AnsiString ReadBytes(const AnsiString& name) {
  std::ifstream in(name, std::ios::binary);
  return AnsiString(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const AnsiString& name, const AnsiString& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
