// libjpeg reports errors through a callback that must not return; it jumps
// back to the call that started the operation, which then raises EJPEG after
// the library's state has been released.
#include "platform/gui/jpeg.h"

#include <QPainter>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(err->jump, 1);
}

void SilentMessage(j_common_ptr) {}

[[noreturn]] void RaiseJpegError(int code) {
  throw EJPEG(Format("JPEG error #%d", code));
}

void SetUpErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = SilentMessage;
}

// Decodes the header only (want pixels false) or the whole picture. Kept
// free of objects with destructors between setjmp and longjmp.
bool Decode(const std::vector<uint8_t>& data, bool pixels, int& width, int& height, QImage* out, int& code) {
  // The decompress object and error manager stay plain C structs on this frame, so skipping their
  // cleanup by longjmp loses nothing beyond what the handler below destroys.
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  SetUpErrors(err);
  cinfo.err = &err.pub;
  // Volatile keeps the value written after setjmp reliable when longjmp returns to it; it shows
  // whether a decompress object exists to destroy, since an error can arrive during
  // jpeg_create_decompress itself.
  volatile bool created = false;
  if (setjmp(err.jump)) {
    // The library stores msg_code before it calls error_exit, so it still holds the failing code
    // here.
    code = err.pub.msg_code;
    if (created) jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  created = true;
  // The source reads straight from the vector's buffer, so the bytes must outlive cinfo; both
  // belong to this call.
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  // With TRUE, a stream that holds tables but no image is reported as an error instead of being
  // returned quietly.
  jpeg_read_header(&cinfo, TRUE);
  width = int(cinfo.image_width);
  height = int(cinfo.image_height);
  if (pixels) {
    // The header alone decides the size of the picture; one bigger than the
    // platform's limit for decoded images is refused before anything is
    // allocated, as the other picture readers do.
    if (gui::BeyondImageLimit(cinfo.image_width, cinfo.image_height)) {
      // A libjpeg code is used so the caller raises it like any error from the library.
      code = JERR_IMAGE_TOO_BIG;
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    // RGB output gives three bytes per pixel in R, G, B order, the layout of Format_RGB888, so
    // rows can be written into the image directly.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    // A null image means the allocation failed; the library never saw it, so the code is set here.
    if (out->isNull()) {
      code = JERR_OUT_OF_MEMORY;
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    // Each call fills one image row and advances output_scanline, so the loop ends after
    // output_height rows.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out->scanLine(int(cinfo.output_scanline));
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool Encode(const QImage& rgb, int quality, bool grayscale, unsigned char*& buffer, unsigned long& size,
            int& code) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  SetUpErrors(err);
  cinfo.err = &err.pub;
  // Plays the same part as in Decode, guarding jpeg_destroy_compress on the error path.
  volatile bool created = false;
  if (setjmp(err.jump)) {
    code = err.pub.msg_code;
    if (created) jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  created = true;
  // jpeg_mem_dest allocates and grows buffer itself and sets size when compression finishes; the
  // caller frees buffer whether or not encoding succeeds.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(rgb.width());
  cinfo.image_height = JDIMENSION(rgb.height());
  // rgb must already be Format_RGB888, so every row it hands over is width times three bytes.
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it must follow it and come before the colour space
  // and quality overrides.
  jpeg_set_defaults(&cinfo);
  // The input rows stay RGB; the library converts them to a single channel while compressing.
  if (grayscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

int TJPEGImage::Width() const {
  return width_;
}

int TJPEGImage::Height() const {
  return height_;
}

void TJPEGImage::SetCompressionQuality(int value) {
  // Clamps into 1..100; for example, 0 becomes 1 and 150 becomes 100.
  quality_ = std::max(1, std::min(100, value));
}

// Parses only the header and leaves decoded_ alone; on failure the bytes are dropped, so the
// object reports Empty instead of keeping data that cannot be read.
void TJPEGImage::ReadHeader() {
  int code = 0, w = 0, h = 0;
  if (!Decode(data_, false, w, h, nullptr, code)) {
    data_.clear();
    width_ = height_ = 0;
    RaiseJpegError(code);
  }
  width_ = w;
  height_ = h;
}

void TJPEGImage::LoadFromStream(TStream* Stream) {
  // Takes everything from the current position to the end; a negative remainder counts as zero.
  int64_t n = Stream->Size() - Stream->Position();
  std::vector<uint8_t> data(size_t(std::max<int64_t>(0, n)));
  if (!data.empty()) Stream->ReadBuffer(data.data(), int32_t(data.size()));
  data_ = std::move(data);
  // The old pixels are dropped so that the next ToImage decodes the new bytes.
  decoded_ = QImage();
  ReadHeader();
  Changed();
}

void TJPEGImage::SaveToStream(TStream* Stream) {
  if (!data_.empty()) Stream->WriteBuffer(data_.data(), int32_t(data_.size()));
}

void TJPEGImage::Assign(const TGraphic& Source) {
  // A source that converts to a null image empties this picture without raising anything.
  QImage rgb = Source.ToImage().convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) {
    data_.clear();
    width_ = height_ = 0;
    decoded_ = QImage();
    Changed();
    return;
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  int code = 0;
  bool ok = Encode(rgb, quality_, grayscale_, buffer, size, code);
  if (ok) data_.assign(buffer, buffer + size);
  // Freed on both paths, because the destination may have been allocated before encoding failed.
  free(buffer);
  // On failure data_ and the size keep their previous values.
  if (!ok) RaiseJpegError(code);
  width_ = rgb.width();
  height_ = rgb.height();
  decoded_ = QImage();
  Changed();
}

QImage TJPEGImage::ToImage() const {
  // Decodes once and caches the result in the mutable decoded_, which is why a const call can fill
  // it; with no data a null image is returned.
  if (decoded_.isNull() && !data_.empty()) {
    int code = 0, w = 0, h = 0;
    QImage image;
    if (!Decode(data_, true, w, h, &image, code)) RaiseJpegError(code);
    decoded_ = image.convertToFormat(QImage::Format_RGB32);
  }
  return decoded_;
}

void TJPEGImage::Draw(TCanvas* ACanvas, const TRect& r) {
  QPainter* p = ACanvas->Handle();
  // Nothing is drawn without a painter or data; ToImage can still raise EJPEG here.
  if (!p || Empty()) return;
  p->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), ToImage());
}
