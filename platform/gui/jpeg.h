// JPEG pictures through libjpeg(-turbo): TJPEGImage keeps the compressed
// bytes as its stream form and decodes them when it is first drawn or
// measured; assigning a bitmap compresses it. Every error of the library ends
// the operation with EJPEG "JPEG error #<code>", and so does a picture too big
// for the platform's limit on decoded images.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/bitmaps.h"

class EJPEG : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;

  int Width() const override;
  int Height() const override;
  // A JPEG picture takes its size from its data.
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  bool Empty() const override { return data_.empty(); }
  // Takes the rest of the stream as the picture's bytes; the header is read
  // at once, so what is no JPEG raises EJPEG here.
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  // Compresses the graphic's pixels at CompressionQuality.
  void Assign(const TGraphic& Source);
  int CompressionQuality() const { return quality_; }
  void SetCompressionQuality(int value);
  bool Grayscale() const { return grayscale_; }
  void SetGrayscale(bool value) { grayscale_ = value; }

  const std::vector<uint8_t>& Data() const { return data_; }
  QImage ToImage() const override;

 protected:
  void Draw(TCanvas* ACanvas, const TRect& r) override;

 private:
  void ReadHeader();
  std::vector<uint8_t> data_;
  int width_ = 0;
  int height_ = 0;
  int quality_ = 90;
  bool grayscale_ = false;
  mutable QImage decoded_;
};
