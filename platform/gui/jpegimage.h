// JPEG pictures through libjpeg: the decoder and encoder, and TJPEGImage, the
// graphic whose stream form is a JPEG file. A library error ends the operation
// with EInvalidGraphic "JPEG error #<code>".
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/gui/bitmaps.h"

namespace gui {
// Decodes JPEG bytes to an RGB image; raises EInvalidGraphic on bad data.
QImage DecodeJPEG(const uint8_t* data, size_t size);
// Encodes an image as baseline JPEG with quality 1..100.
std::vector<uint8_t> EncodeJPEG(const QImage& image, int quality);
// True when the bytes start like a JPEG file.
bool IsJPEG(const uint8_t* data, size_t size);
}  // namespace gui

class TJPEGImage : public TGraphic {
 public:
  bool Empty() const override { return image_.isNull(); }
  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  void Draw(TCanvas* canvas, const TRect& r) override;
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void Assign(const TGraphic* source);
  int CompressionQuality() const { return quality_; }
  void SetCompressionQuality(int value) { quality_ = value; }
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
  int quality_ = 90;
};
