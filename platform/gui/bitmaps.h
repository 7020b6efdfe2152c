// Pictures of the class library: the abstract TGraphic, the bitmap with its
// own canvas and its stream form (a BMP file), the icon, TPicture that holds
// a graphic of any kind chosen by file extension, and the image list that
// draws equally sized images by index. Pixels live in a QImage.
#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/streams.h"
#include "platform/gui/graphics.h"

class QPainter;

class TGraphic : public TObject {
 public:
  ~TGraphic() override;
  virtual bool Empty() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int) {}
  virtual void SetHeight(int) {}
  // Draws the graphic stretched into r.
  virtual void Draw(TCanvas* canvas, const TRect& r) = 0;
  virtual void LoadFromStream(TStream* stream) = 0;
  virtual void SaveToStream(TStream* stream) = 0;
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value) { transparent_ = value; }

  std::function<void(TObject* Sender)> OnChange;

 protected:
  void Changed();

 private:
  bool transparent_ = false;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;

  bool Empty() const override;
  int Width() const override;
  int Height() const override;
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  void SetSize(int width, int height);
  void Draw(TCanvas* canvas, const TRect& r) override;
  // The stream form is a BMP file; data that is no bitmap raises
  // EInvalidGraphic "Bitmap image is not valid".
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void Assign(const TBitmap& other);

  // A canvas drawing into the bitmap; the pixels are current again once the
  // image is read.
  TCanvas* Canvas();
  const QImage& Image() const;
  void SetImage(const QImage& image);
  // The colour treated as see-through when drawn transparently: the top-left pixel.
  TColor TransparentColor() const;

 private:
  void EndPaint() const;
  mutable QImage image_;
  std::unique_ptr<TCanvas> canvas_;
  mutable std::unique_ptr<QPainter> painter_;
};

class TIcon : public TGraphic {
 public:
  bool Empty() const override { return image_.isNull(); }
  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  void Draw(TCanvas* canvas, const TRect& r) override;
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void Assign(const TIcon& other);
  const QImage& Image() const { return image_; }
  void SetImage(const QImage& image);

 private:
  QImage image_;
};

class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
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
QImage DecodeImage(const uint8_t* data, size_t size);
}  // namespace gui
