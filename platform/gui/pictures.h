// Pictures beside the bitmap: the icon, TPicture that holds a graphic of any
// kind chosen by file extension, and the image list that draws equally sized
// images by index; and the image helpers the grid's painting shares.
#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/gui/bitmaps.h"

class TIcon : public TGraphic {
 public:
  bool Empty() const override { return image_.isNull(); }
  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  void Draw(TCanvas* canvas, const TRect& r) override;
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void Assign(const TIcon& other);
  const QImage& Image() const { return image_; }
  void SetImage(const QImage& image);
  QImage ToImage() const override { return image_; }

 private:
  QImage image_;
};

// Holds one graphic; loading a file picks the kind by extension ("bmp",
// "ico", "jpg", "jpeg"; other formats that the image reader knows load as a bitmap).
class TPicture : public TObject {
 public:
  TPicture();
  ~TPicture() override;
  TGraphic* Graphic() const { return graphic_.get(); }
  // Takes a copy of the given graphic (nullptr empties the picture).
  void SetGraphic(TGraphic* value);
  TBitmap* Bitmap();
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName);
  void Assign(const TPicture* other);

  std::function<void(TObject* Sender)> OnChange;

 private:
  std::unique_ptr<TGraphic> graphic_;
};

// Images of one size drawn by index; Add cuts a wider bitmap into several.
class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* AOwner);
  ~TImageList() override;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Changing the size clears the list.
  void SetWidth(int value);
  void SetHeight(int value);
  int Count() const { return static_cast<int>(images_.size()); }
  // Adds the images of the bitmap; pixels of the mask that are white (or, with
  // no mask, none) become transparent. Returns the index of the first one.
  int Add(TBitmap* image, TBitmap* mask);
  // Adds with every pixel of maskColor transparent.
  int AddMasked(TBitmap* image, TColor maskColor);
  void Clear();
  // Image index at (x, y); a disabled image is drawn greyed. Out-of-range
  // indices draw nothing.
  void Draw(TCanvas* canvas, int x, int y, int index, bool enabled = true);
  void GetBitmap(int index, TBitmap* image);

  std::function<void(TObject* Sender)> OnChange;

 private:
  int width_ = 16, height_ = 16;
  std::vector<QImage> images_;
};

namespace gui {
// Draws an image at r (stretched), through the canvas's painter.
void DrawImage(TCanvas* canvas, const TRect& r, const QImage& image);
// The image with every pixel of the given colour made transparent.
QImage WithTransparentColor(const QImage& image, TColor color);
// Decodes image file bytes of any kind the platform reads (BMP, GIF, PNG,
// ICO; JPEG through libjpeg). Returns a null image for data it cannot read.
// (JPEG through TJPEGImage.)
QImage DecodeImage(const uint8_t* data, size_t size);
}  // namespace gui
