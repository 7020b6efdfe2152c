// Pictures of the class library: TGraphic, the base that canvases draw and
// streams store, and TBitmap, a picture of pixels whose stream form is a
// bitmap file (BITMAPFILEHEADER, BITMAPINFOHEADER, bottom-up rows). A bitmap
// has a canvas of its own that paints straight into its pixels.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/streams.h"
#include "platform/gui/graphics.h"

class QPainter;

class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

class TGraphic : public TObject {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int value) = 0;
  virtual void SetHeight(int value) = 0;
  virtual bool Empty() const = 0;
  // Reads the graphic's stream form from the stream's position on.
  virtual void LoadFromStream(TStream* Stream) = 0;
  virtual void SaveToStream(TStream* Stream) = 0;
  void LoadFromFile(const AnsiString& FileName);
  void SaveToFile(const AnsiString& FileName);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // The picture as pixels at its own size (white where nothing is drawn).
  virtual QImage ToImage() const = 0;

  TNotifyEvent OnChange;

 protected:
  friend class TCanvas;
  // Draws the graphic stretched into r of the canvas (which has a painter).
  virtual void Draw(TCanvas* ACanvas, const TRect& r) = 0;
  void Changed();

 private:
  bool transparent_ = false;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;

  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  void SetWidth(int value) override { SetSize(value, Height()); }
  void SetHeight(int value) override { SetSize(Width(), value); }
  // New pixels are white; the pixels kept keep their colours.
  void SetSize(int width, int height);
  bool Empty() const override { return image_.isNull() || image_.width() == 0 || image_.height() == 0; }
  TPixelFormat PixelFormat() const { return pixelFormat_; }
  void SetPixelFormat(TPixelFormat value) { pixelFormat_ = value; }
  // Reads one bitmap file (its length from its own header) and leaves the
  // stream right after it. Raises EInvalidGraphic for what is no bitmap and
  // EReadError when the stream ends inside it.
  void LoadFromStream(TStream* Stream) override;
  // Writes a 24-bit bitmap file.
  void SaveToStream(TStream* Stream) override;
  void Assign(const TBitmap& Source);
  void Assign(const TGraphic& Source);

  TCanvas* Canvas();
  TColor Pixel(int x, int y) const;
  // The colour that stands for "see-through" when Transparent (the bottom-left pixel).
  TColor TransparentColor() const;

  const QImage& Image() const;
  void SetImage(const QImage& image);
  QImage ToImage() const override { return Image(); }

 protected:
  void Draw(TCanvas* ACanvas, const TRect& r) override;

 private:
  void EndPaint() const;
  QImage image_;
  TPixelFormat pixelFormat_ = pfDevice;
  std::unique_ptr<TCanvas> canvas_;
  mutable std::unique_ptr<QPainter> painter_;
};

namespace gui {

// Graphic classes by file extension (lower case, without the dot), as the
// picture loader knows them.
struct TGraphicFormat {
  AnsiString Extension;
  AnsiString Description;
  std::function<std::unique_ptr<TGraphic>()> Create;
};
void RegisterFileFormat(const AnsiString& extension, const AnsiString& description,
                        std::function<std::unique_ptr<TGraphic>()> create);
const std::vector<TGraphicFormat>& GraphicFileFormats();
// A new graphic of the class registered for the file's extension, or nullptr.
std::unique_ptr<TGraphic> CreateGraphicForFile(const AnsiString& fileName);
// Whether a picture of width x height pixels, kept as 32-bit pixels, is
// beyond the limit the platform's image readers apply to what they decode
// (one made from a file's numbers is refused rather than allocated).
bool BeyondImageLimit(uint64_t width, uint64_t height);

}  // namespace gui
