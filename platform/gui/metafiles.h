// Metafiles: a recording of drawing calls that plays back at any size. A
// TMetafileCanvas records everything drawn on it and hands the recording to
// its metafile when it is destroyed. The recording is kept by Qt's picture
// device; the stream form is our own frame around it:
//   "VXMF", uint16 version 1, int32 width, int32 height (pixels at 96 pixels
//   per inch), uint32 n, then n bytes of recording.
// A metafile read from a stream writes back exactly the bytes it was read from.
// A recording read from a stream is checked before it is accepted (its
// records, their counts and pictures, and every value a player would get),
// since Qt's player trusts what it plays.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/bitmaps.h"

class QPicture;

class TMetafile : public TGraphic {
 public:
  TMetafile();
  ~TMetafile() override;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  // Nothing recorded yet.
  bool Empty() const override { return data_.empty(); }
  void Clear();
  // Raises EInvalidGraphic for what is no metafile and EReadError when the
  // stream ends inside it.
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void Assign(const TMetafile& Source);
  bool Enhanced() const { return true; }
  QImage ToImage() const override;

  // The recording's bytes (what the stream form carries after its header).
  const std::string& Data() const { return data_; }

 protected:
  void Draw(TCanvas* ACanvas, const TRect& r) override;

 private:
  friend class TMetafileCanvas;
  friend class TPrinter;
  void SetRecording(const QPicture& picture);
  const QPicture& Picture() const;

  int width_ = 0;
  int height_ = 0;
  std::string data_;
  mutable std::unique_ptr<QPicture> picture_;
};

// Records onto a metafile. What the metafile held is played into the new
// recording first, so drawing adds to it.
class TMetafileCanvas : public TCanvas {
 public:
  explicit TMetafileCanvas(TMetafile* Metafile, intptr_t ReferenceDevice = 0);
  ~TMetafileCanvas() override;

 private:
  TMetafile* metafile_;
  std::unique_ptr<QPicture> picture_;
  std::unique_ptr<QPainter> painter_;
};
