// Metafiles over QPicture, with a stream form of our own around the recording.
#include "platform/gui/metafiles.h"

#include <QPainter>
#include <QPicture>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'V', 'X', 'M', 'F'};
constexpr uint16_t kVersion = 1;
constexpr int kHeaderSize = 4 + 2 + 4 + 4 + 4;

}  // namespace

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::SetWidth(int value) {
  if (value < 0 || value == width_) return;
  width_ = value;
  Changed();
}

void TMetafile::SetHeight(int value) {
  if (value < 0 || value == height_) return;
  height_ = value;
  Changed();
}

void TMetafile::Clear() {
  data_.clear();
  picture_.reset();
  Changed();
}

void TMetafile::Assign(const TMetafile& Source) {
  width_ = Source.width_;
  height_ = Source.height_;
  data_ = Source.data_;
  picture_.reset();
  Changed();
}

void TMetafile::SetRecording(const QPicture& picture) {
  data_.assign(picture.data(), picture.size());
  picture_.reset();
  Changed();
}

const QPicture& TMetafile::Picture() const {
  if (!picture_) {
    picture_ = std::make_unique<QPicture>();
    if (!data_.empty()) picture_->setData(data_.data(), uint32_t(data_.size()));
  }
  return *picture_;
}

void TMetafile::LoadFromStream(TStream* Stream) {
  uint8_t head[kHeaderSize];
  Stream->ReadBuffer(head, kHeaderSize);
  if (std::memcmp(head, kMagic, 4) != 0) throw EInvalidGraphic("Metafile is not valid");
  uint16_t version = uint16_t(head[4] | head[5] << 8);
  if (version != kVersion) throw EInvalidGraphic("Metafile is not valid");
  int32_t w, h;
  uint32_t n;
  std::memcpy(&w, head + 6, 4);
  std::memcpy(&h, head + 10, 4);
  std::memcpy(&n, head + 14, 4);
  if (w < 0 || h < 0) throw EInvalidGraphic("Metafile is not valid");
  if (int64_t(n) > Stream->Size() - Stream->Position()) throw EReadError("Stream read error");
  std::string data(n, '\0');
  Stream->ReadBuffer(data.data(), int32_t(n));
  width_ = w;
  height_ = h;
  data_ = std::move(data);
  picture_.reset();
  Changed();
}

void TMetafile::SaveToStream(TStream* Stream) {
  uint8_t head[kHeaderSize];
  std::memcpy(head, kMagic, 4);
  head[4] = uint8_t(kVersion);
  head[5] = uint8_t(kVersion >> 8);
  int32_t w = width_, h = height_;
  uint32_t n = uint32_t(data_.size());
  std::memcpy(head + 6, &w, 4);
  std::memcpy(head + 10, &h, 4);
  std::memcpy(head + 14, &n, 4);
  Stream->WriteBuffer(head, kHeaderSize);
  Stream->WriteBuffer(data_.data(), int32_t(n));
}

void TMetafile::Draw(TCanvas* ACanvas, const TRect& r) {
  QPainter* p = ACanvas->Handle();
  if (!p || Empty()) return;
  const QPicture& pic = Picture();
  QRect frame = width_ > 0 && height_ > 0 ? QRect(0, 0, width_, height_) : pic.boundingRect();
  if (frame.width() <= 0 || frame.height() <= 0) return;
  p->save();
  p->translate(r.Left, r.Top);
  p->scale(double(r.Width()) / frame.width(), double(r.Height()) / frame.height());
  p->translate(-frame.left(), -frame.top());
  p->drawPicture(0, 0, pic);
  p->restore();
}

QImage TMetafile::ToImage() const {
  int w = width_ > 0 ? width_ : Picture().boundingRect().right() + 1;
  int h = height_ > 0 ? height_ : Picture().boundingRect().bottom() + 1;
  if (w <= 0 || h <= 0) return QImage();
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  if (!Empty()) {
    QPainter p(&image);
    p.drawPicture(0, 0, Picture());
  }
  return image;
}

TMetafileCanvas::TMetafileCanvas(TMetafile* Metafile, intptr_t)
    : metafile_(Metafile), picture_(std::make_unique<QPicture>()) {
  painter_ = std::make_unique<QPainter>(picture_.get());
  if (metafile_ && !metafile_->Empty()) painter_->drawPicture(0, 0, metafile_->Picture());
  SetHandle(painter_.get());
  SetDeviceCaps(TDeviceCaps{kScreenPixelsPerInch, kScreenPixelsPerInch, metafile_ ? metafile_->Width() : 0,
                            metafile_ ? metafile_->Height() : 0});
}

TMetafileCanvas::~TMetafileCanvas() {
  SetHandle(nullptr);
  painter_->end();
  if (metafile_) metafile_->SetRecording(*picture_);
}
