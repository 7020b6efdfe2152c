// What the grid's harnesses share: the application object, a form that
// stays for the whole run, a fresh grid on it for each input, and a file in
// a folder of the run's own that the file readers load.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "grid/zovgrid.h"
#include "platform/gui/forms.h"

namespace gridfuzz {

struct TSetUp {
  // Kept to the end of the process: freed after the application object is
  // gone, a form would free its window twice.
  TForm* form = nullptr;
  std::filesystem::path dir;
};

inline TSetUp& SetUp() {
  static TSetUp s;
  return s;
}

inline void Initialize() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication* app = EnsureApplication();
  app->OnException = nullptr;
  TSetUp& s = SetUp();
  s.form = new TForm(nullptr);
  s.form->SetBounds(0, 0, 640, 480);
  std::string tmpl = (std::filesystem::temp_directory_path() / "gridfuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  s.dir = tmpl;
  // The folder goes with the run, however it ends but a crash.
  std::atexit([] { std::filesystem::remove_all(SetUp().dir); });
}

// A grid of the usual shape (one fixed row and column), freed with the scope.
struct TGrid {
  TRirIrovevEdod* grid;
  TGrid() {
    grid = new TRirIrovevEdod(SetUp().form);
    grid->SetParent(SetUp().form);
    grid->SetBounds(0, 0, 620, 460);
    grid->SetColCount(5);
    grid->SetRowCount(5);
  }
  ~TGrid() { delete grid; }
  TRirIrovevEdod* operator->() const { return grid; }

  // What is in view drawn once, as a user would see the loaded grid.
  void Paint() const {
    QImage image(grid->Width(), grid->Height(), QImage::Format_RGB32);
    QPainter p(&image);
    grid->PaintTo(p);
  }
};

// The input as a file of the run's folder.
inline std::string WriteInput(const uint8_t* data, size_t size, const char* name) {
  const std::filesystem::path path = SetUp().dir / name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path.string();
}

}  // namespace gridfuzz
