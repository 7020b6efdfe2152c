// What the grid's painting tests share: the application object, a canvas on
// an off-screen image, and where pictures for people to look at are saved.
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"

namespace painttest {

inline TApplication* App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication* app = EnsureApplication();
  app->OnException = nullptr;
  return app;
}

// A white image with a canvas drawing on it in a fixed font.
struct ImageCanvas {
  QImage image;
  QPainter painter;
  TCanvas canvas;
  ImageCanvas(int w, int h) : image(w, h, QImage::Format_RGB32) {
    image.fill(Qt::white);
    painter.begin(&image);
    canvas.SetHandle(&painter);
    canvas.Font()->SetName("Liberation Sans");
    canvas.Font()->SetHeight(-13);
    canvas.Font()->SetColor(clBlack);
  }
  ~ImageCanvas() { End(); }
  const QImage& End() {
    if (painter.isActive()) painter.end();
    canvas.SetHandle(nullptr);
    return image;
  }
  TColor Pixel(int x, int y) { return FromQColor(QColor(End().pixel(x, y))); }
};

inline std::filesystem::path OutputDir() {
  std::filesystem::path dir = std::filesystem::current_path() / "grid_render";
  std::filesystem::create_directories(dir);
  return dir;
}

inline void Save(const QImage& image, const char* name) {
  image.save(QString::fromStdString((OutputDir() / name).string()));
}

// Pixels in r whose colour is c, each channel within tolerance (text is
// drawn smoothed, so its pixels are only near the font colour).
inline int CountColor(const QImage& image, QRect r, QRgb c, int tolerance = 0) {
  int n = 0;
  r = r.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(c)) <= tolerance && std::abs(qGreen(p) - qGreen(c)) <= tolerance &&
          std::abs(qBlue(p) - qBlue(c)) <= tolerance)
        ++n;
    }
  return n;
}

// Pixels in r that are not white.
inline int CountInk(const QImage& image, QRect r) {
  return r.intersected(image.rect()).width() * r.intersected(image.rect()).height() -
         CountColor(image, r, qRgb(255, 255, 255));
}

}  // namespace painttest
