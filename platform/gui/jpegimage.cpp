// libjpeg reports errors through a callback that must not return; it jumps
// back to the decoding frame, which holds no C++ objects made after the jump
// point, and the operation raises the library's message code.
#include "platform/gui/jpegimage.h"

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>

namespace {

// pub must stay first so the library's error pointer can be cast back to this struct; code carries
// the failure out of the jump.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int code = 0;
};

// The message code is copied before control returns with value 1 to the setjmp in DecodeInto or
// EncodeInto.
void OnError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  err->code = info->err->msg_code;
  std::longjmp(err->jump, 1);
}

// Discards warnings and trace messages at every level instead of letting them reach the default
// output.
void OnMessage(j_common_ptr, int) {}

[[noreturn]] void RaiseJpegError(int code) {
  throw EInvalidGraphic(Format("JPEG error #%d", code));
}

// Both run in plain C frames between setjmp and the end of the library's work.
bool DecodeInto(const uint8_t* data, size_t size, ErrorManager& err, QImage* out) {
  jpeg_decompress_struct info;
  // jpeg_std_error fills in the defaults and returns pub; the two handlers are replaced
  // afterwards.
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // RGB output matches the three-byte rows of Format_RGB888.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *out = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                QImage::Format_RGB888);
  // A null image means the allocation failed, which the library never reported, so the code is set
  // here.
  if (out->isNull()) {
    err.code = JERR_OUT_OF_MEMORY;
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool EncodeInto(const QImage& rgb, int quality, ErrorManager& err, unsigned char** buffer,
                unsigned long* size) {
  jpeg_compress_struct info;
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // The library allocates and grows buffer; EncodeJPEG frees it.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(rgb.width());
  info.image_height = static_cast<JDIMENSION>(rgb.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

namespace gui {

bool IsJPEG(const uint8_t* data, size_t size) {
  // Checks for FF D8 followed by FF; any input shorter than three bytes is rejected.
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

QImage DecodeJPEG(const uint8_t* data, size_t size) {
  ErrorManager err;
  // The result object is created in this frame, outside the frame that setjmp returns to.
  auto image = std::make_unique<QImage>();
  if (!DecodeInto(data, size, err, image.get())) RaiseJpegError(err.code);
  return *image;
}

std::vector<uint8_t> EncodeJPEG(const QImage& image, int quality) {
  // A null or zero-sized image raises JERR_EMPTY_IMAGE before any library state is created.
  if (image.isNull() || image.width() == 0 || image.height() == 0) RaiseJpegError(JERR_EMPTY_IMAGE);
  QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  ErrorManager err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Quality is clamped here, so 0 becomes 1 and 120 becomes 100, whatever SetCompressionQuality
  // stored.
  bool ok = EncodeInto(rgb, std::clamp(quality, 1, 100), err, &buffer, &size);
  std::vector<uint8_t> out;
  if (ok) out.assign(buffer, buffer + size);
  free(buffer);
  if (!ok) RaiseJpegError(err.code);
  return out;
}

}  // namespace gui

void TJPEGImage::Draw(TCanvas* canvas, const TRect& r) {
  gui::DrawImage(canvas, r, image_);
}

void TJPEGImage::LoadFromStream(TStream* stream) {
  if (!stream) return;
  int64_t n = stream->Size() - stream->Position();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, n)));
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // If decoding throws, image_ is not assigned and Changed is not called, so the previous picture
  // stays.
  image_ = gui::DecodeJPEG(bytes.data(), bytes.size());
  Changed();
}

void TJPEGImage::SaveToStream(TStream* stream) {
  // Every save re-encodes the pixels at the current quality_; an empty picture writes nothing.
  if (!stream || image_.isNull()) return;
  std::vector<uint8_t> bytes = gui::EncodeJPEG(image_, quality_);
  stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TJPEGImage::Assign(const TGraphic* source) {
  // A JPEG source copies its pixels and quality, a bitmap is converted to RGB888, and anything
  // else, including null, clears the picture.
  if (auto* j = dynamic_cast<const TJPEGImage*>(source)) {
    image_ = j->image_;
    quality_ = j->quality_;
  } else if (auto* b = dynamic_cast<const TBitmap*>(source)) {
    image_ = b->Image().convertToFormat(QImage::Format_RGB888);
  } else {
    image_ = QImage();
  }
  Changed();
}
