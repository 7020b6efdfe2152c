// A picture keeps the file's bytes and rebuilds the shown image from them
// whenever the frame changes. GIF frames are found by walking the file's
// block structure (a frame is an image preceded by its graphic control
// extension), so bytes inside compressed image data are never taken for block
// markers; the frame shown is composed as the GIF's own disposal rules say.
#include "grid/picturecontainer.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/core/eventloop.h"
#include "platform/gui/resources.h"
#include "platform/gui/textdraw.h"

namespace grid {

// The frame's rectangle on the GIF's logical screen, taken from its image descriptor, and the
// delay from the graphic control extension just before it, in hundredths of a second as the GIF
// format defines.
struct GifFrame {
  uint16_t left = 0, top = 0, width = 0, height = 0;
  int delay = 0;
};

// The frames of a GIF and its logical screen size; empty for other data and
// for a GIF without frames that carry a graphic control extension.
std::vector<GifFrame> ScanGif(const uint8_t* d, size_t n, uint16_t& screenW, uint16_t& screenH) {
  std::vector<GifFrame> frames;
  // Zeroed first, so data that is not a GIF leaves the screen size at 0; GetMaxWidth and
  // GetMaxHeight then fall back to the picture's own size.
  screenW = screenH = 0;
  // The 6-byte signature plus the 7-byte logical screen descriptor take 13 bytes, so shorter data
  // cannot hold a single block.
  if (n < 13 || std::memcmp(d, "GIF8", 4) != 0) return frames;
  // Little-endian: bytes 0x40 0x01 give 0x0140 = 320.
  screenW = static_cast<uint16_t>(d[6] | (d[7] << 8));
  screenH = static_cast<uint16_t>(d[8] | (d[9] << 8));
  size_t pos = 13;
  // Bit 7 of the packed byte flags a global color table of 3 * 2^(N+1) bytes, N being the low
  // three bits; for 0xF7, N = 7 gives 3 * 256 = 768 bytes.
  if (d[10] & 0x80) pos += 3u * (1u << ((d[10] & 7) + 1));
  // Each sub-block starts with its length byte and a zero length ends the chain; the result is the
  // position after that terminator, or past n when the data is cut short, which ends the outer
  // loop.
  auto skipSubBlocks = [&](size_t p) {
    while (p < n) {
      size_t sz = d[p++];
      if (sz == 0) break;
      p += sz;
    }
    return p;
  };
  // Whether the block just before is a graphic control extension; only an image that directly
  // follows one is counted as a frame.
  bool pendingGce = false;
  int pendingDelay = 0;
  while (pos < n) {
    uint8_t b = d[pos];
    if (b == 0x21) {
      if (pos + 2 >= n) break;
      // A graphic control extension has label 0xF9 and a fixed block size of 4, with the delay in
      // its bytes 4 and 5; pos + 7 < n makes sure those bytes and the terminator are present.
      bool gce = d[pos + 1] == 0xF9 && d[pos + 2] == 4 && pos + 7 < n;
      if (gce) pendingDelay = d[pos + 4] | (d[pos + 5] << 8);
      // Skipping starts at the block-size byte, so the extension's fixed block is passed over as
      // its first sub-block.
      pos = skipSubBlocks(pos + 2);
      // Set for every extension, so any other extension between a control extension and its image
      // clears the flag again.
      pendingGce = gce;
    } else if (b == 0x2C) {
      // An image descriptor is the separator plus 9 bytes: left, top, width, height and the flags
      // byte.
      if (pos + 10 > n) break;
      GifFrame f;
      f.left = static_cast<uint16_t>(d[pos + 1] | (d[pos + 2] << 8));
      f.top = static_cast<uint16_t>(d[pos + 3] | (d[pos + 4] << 8));
      f.width = static_cast<uint16_t>(d[pos + 5] | (d[pos + 6] << 8));
      f.height = static_cast<uint16_t>(d[pos + 7] | (d[pos + 8] << 8));
      f.delay = pendingDelay;
      uint8_t flags = d[pos + 9];
      size_t p = pos + 10;
      // A local color table follows the descriptor when bit 7 is set, with the same size rule as
      // the global one.
      if (flags & 0x80) p += 3u * (1u << ((flags & 7) + 1));
      p += 1;  // LZW minimum code size
      pos = skipSubBlocks(p);
      // Pushed only after the image data has been skipped, so an uncounted image is still passed
      // over as a whole.
      if (pendingGce) frames.push_back(f);
      pendingGce = false;
    } else {
      break;  // trailer, or bytes that are no block
    }
  }
  return frames;
}

namespace {

AnsiString StripPrefix(const AnsiString& s, size_t n) {
  return s.size() > n ? s.substr(n) : AnsiString();
}

// Compares at most strlen(prefix) characters, so a string shorter than the prefix compares
// unequal.
bool StartsWith(const AnsiString& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace
}  // namespace grid

THTMLPicture::THTMLPicture() = default;

THTMLPicture::~THTMLPicture() {
  // A download still running must not reach this picture any more; its
  // results arrive on this thread, so marking it terminated here is enough.
  if (thread_) {
    thread_->picture_ = nullptr;
    TThread::Release(thread_);
  }
}

void THTMLPicture::SetLogPix(int x, int y) {
  logPixX_ = x;
  logPixY_ = y;
}

// Copies from the stream's current position to its end; a position past the end gives a negative
// remainder, clamped to 0. LoadPicture throws on undecodable bytes, and the exception leaves this
// method before Changed.
void THTMLPicture::LoadBytes(TStream* Stream, bool notify) {
  data_.Clear();
  int64_t n = std::max<int64_t>(0, Stream->Size() - Stream->Position());
  if (n > 0) data_.CopyFrom(Stream, n);
  data_.SetPosition(0);
  empty_ = false;
  LoadPicture();
  if (notify) Changed();
}

// Notifies listeners through Changed; ReadData loads the same way without notifying.
void THTMLPicture::LoadFromStream(TStream* Stream) {
  if (!Stream) return;
  LoadBytes(Stream, true);
}

void THTMLPicture::ReadData(TStream* Stream) {
  if (!Stream) return;
  LoadBytes(Stream, false);
}

void THTMLPicture::LoadFromFile(const AnsiString& FileName) {
  // A file that cannot be opened, or whose bytes do not decode, marks the picture empty instead of
  // passing the exception on.
  try {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
  } catch (const Exception&) {
    empty_ = true;
  }
}

// The resource is looked up by name only; when none is found the picture keeps what it had.
void THTMLPicture::LoadFromResourceName(void*, const AnsiString& ResName) {
  const std::vector<uint8_t>* res = gui::FindResource(ResName);
  if (!res) return;
  TMemoryStream stream;
  if (!res->empty()) stream.WriteBuffer(res->data(), static_cast<int32_t>(res->size()));
  stream.SetPosition(0);
  LoadFromStream(&stream);
}

void THTMLPicture::LoadFromResourceID(void* Instance, int ResID) {
  // Numeric IDs become names such as "#101" for 101.
  LoadFromResourceName(Instance, "#" + IntToStr(ResID));
}

void THTMLPicture::LoadFromURL(const AnsiString& url) {
  // The scheme is tested on an upper-cased copy; the resource name is taken from that copy, while
  // the file path is taken from the URL as written.
  AnsiString upper = UpperCase(url);
  if (grid::StartsWith(upper, "RES://")) {
    url_ = upper;
    LoadFromResourceName(nullptr, grid::StripPrefix(upper, 6));
  } else if (grid::StartsWith(upper, "FILE://")) {
    url_ = upper;
    LoadFromFile(grid::StripPrefix(url, 7));
  } else if (asynch_) {
    // While a download runs, further requests for this picture are ignored.
    if (busy_) return;
    // The cache finds the picture by the upper-cased URL; the fetch uses the
    // URL as written, since paths on a web server are case-sensitive.
    url_ = upper;
    downloadUrl_ = url;
    busy_ = true;
    thread_ = new TDownLoadThread(this);
    // The thread deletes itself when it ends; thread_ stays set until DownloadFinished clears it
    // or the destructor detaches the picture.
    thread_->SetFreeOnTerminate(true);
    thread_->Start();
  } else {
    // Without asynchronous loading only the URLs are recorded and nothing is fetched.
    url_ = upper;
    downloadUrl_ = url;
  }
}

void THTMLPicture::SaveToStream(TStream* Stream) {
  WriteData(Stream);
}

void THTMLPicture::WriteData(TStream* Stream) {
  // An empty picture writes no bytes at all.
  if (!Stream || data_.Size() == 0) return;
  Stream->WriteBuffer(data_.Memory(), static_cast<int32_t>(data_.Size()));
}

// State is reset before copying, so a source that is not a THTMLPicture leaves this picture empty
// with no data.
void THTMLPicture::Assign(const TObject* Source) {
  empty_ = true;
  picture_ = QImage();
  frameCount_ = -1;
  nextFrameTime_ = -1;
  ticks_ = -1;
  SetFrame(1);
  auto* other = dynamic_cast<const THTMLPicture*>(Source);
  if (!other) {
    data_.Clear();
    return;
  }
  if (other == this) return;
  data_.Clear();
  if (other->data_.Size() > 0)
    data_.WriteBuffer(other->data_.Memory(), static_cast<int32_t>(other->data_.Size()));
  data_.SetPosition(0);
  empty_ = false;
  LoadPicture();
  Changed();
}

// For a GIF the frame shown is frame_ clamped to the scanned frames: with 3 frames, 0 gives 1 and
// 9 gives 3. The reader is read k times in order because each read builds on the previous composed
// screen. When no frame is found, or the GIF read fails, the generic decoder is tried, and an
// exception is thrown if that fails too.
void THTMLPicture::LoadPicture() {
  frameXPos_ = frameYPos_ = 0;
  screenWidth_ = screenHeight_ = 0;
  picture_ = QImage();
  const uint8_t* bytes = data_.Memory();
  size_t size = static_cast<size_t>(data_.Size());
  if (IsGIFFile()) {
    std::vector<grid::GifFrame> frames = grid::ScanGif(bytes, size, screenWidth_, screenHeight_);
    if (!frames.empty()) {
      int k = std::clamp(frame_, 1, static_cast<int>(frames.size()));
      const grid::GifFrame& f = frames[static_cast<size_t>(k - 1)];
      frameXPos_ = f.left;
      frameYPos_ = f.top;
      frameXSize_ = f.width;
      frameYSize_ = f.height;
      QByteArray array(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
      QBuffer buffer(&array);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer, "gif");
      QImage image;
      // Each frame read is the logical screen as it looks after that frame.
      for (int i = 0; i < k; ++i) {
        QImage next = reader.read();
        if (next.isNull()) break;
        image = next;
      }
      picture_ = image;
    }
  }
  if (picture_.isNull()) picture_ = gui::DecodeImage(bytes, size);
  if (picture_.isNull()) throw Exception("Could not load image. Invalid format");
}

int THTMLPicture::GetWidth() const {
  if (picture_.isNull()) return 0;
  // Scaled from screen pixels to the picture's logical pixels: when logPixX_ is twice
  // kScreenPixelsPerInch, a 100-pixel-wide image reports 200.
  return MulDiv(picture_.width(), logPixX_, kScreenPixelsPerInch);
}

int THTMLPicture::GetHeight() const {
  if (picture_.isNull()) return 0;
  return MulDiv(picture_.height(), logPixY_, kScreenPixelsPerInch);
}

int THTMLPicture::GetMaxWidth() const {
  if (picture_.isNull()) return 0;
  // The GIF's logical screen size is returned as read, without the logical-pixel scaling GetWidth
  // applies.
  return screenWidth_ > 0 ? screenWidth_ : GetWidth();
}

int THTMLPicture::GetMaxHeight() const {
  if (picture_.isNull()) return 0;
  return screenHeight_ > 0 ? screenHeight_ : GetHeight();
}

void THTMLPicture::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (empty_ || picture_.isNull()) return;
  if (stretch_) {
    gui::DrawImage(ACanvas, Rect, picture_);
    return;
  }
  // When not stretching, only Rect's top-left corner is used; the size is the image's, scaled to
  // the canvas resolution.
  int w = MulDiv(picture_.width(), CanvasPixelsPerInchX(ACanvas), kScreenPixelsPerInch);
  int h = MulDiv(picture_.height(), CanvasPixelsPerInchY(ACanvas), kScreenPixelsPerInch);
  gui::DrawImage(ACanvas, Bounds(Rect.Left, Rect.Top, w, h), picture_);
}

bool THTMLPicture::IsGIFFile() const {
  return data_.Size() > 4 && std::memcmp(data_.Memory(), "GIF8", 4) == 0;
}

int THTMLPicture::GetFrameCount() {
  // Cached after the first scan and reset to -1 by Assign; for data that is not a GIF, -1 is
  // returned and not cached.
  if (frameCount_ != -1) return frameCount_;
  if (!IsGIFFile()) return -1;
  uint16_t w, h;
  frameCount_ =
      static_cast<int>(grid::ScanGif(data_.Memory(), static_cast<size_t>(data_.Size()), w, h).size());
  return frameCount_;
}

// Rescans the data on every call; frames are numbered from 1, and -1 is returned outside that
// range.
int THTMLPicture::GetFrameTime(int i) {
  if (!IsGIFFile()) return -1;
  uint16_t w, h;
  auto frames = grid::ScanGif(data_.Memory(), static_cast<size_t>(data_.Size()), w, h);
  if (i < 1 || i > static_cast<int>(frames.size())) return -1;
  return frames[static_cast<size_t>(i - 1)].delay;
}

void THTMLPicture::SetFrame(int value) {
  frame_ = value;
  if (data_.Size() > 0) {
    LoadPicture();
    if (OnFrameChange) OnFrameChange(this);
  }
}

void THTMLPicture::FrameNext() {
  int count = GetFrameCount();
  // Wraps from the last frame to the first; with a count of -1 the test fails and the frame
  // becomes 1.
  SetFrame(frame_ < count ? frame_ + 1 : 1);
}

void THTMLPicture::FramePrev() {
  int count = GetFrameCount();
  // Wraps from frame 1 to the last frame, and to 1 when there is no count.
  SetFrame(frame_ > 1 ? frame_ - 1 : std::max(1, count));
}

// Runs only once GetFrameCount has cached at least two frames. After Assign, ticks_ and
// nextFrameTime_ are -1: the first call compares -10 with -1 and waits; the second compares 0 with
// -1, moves to frame 2 and, with a delay of 10, sets the next time to 9, which the third call (10
// >= 9) reaches. The result tells the caller to repaint.
bool THTMLPicture::Step() {
  if (frameCount_ < 2 || empty_) return false;
  bool changed = false;
  if (ticks_ * 10 >= nextFrameTime_) {
    FrameNext();
    nextFrameTime_ += std::max(0, GetFrameTime(frame_));
    changed = true;
  }
  ++ticks_;
  return changed;
}

void THTMLPicture::DownLoadProgress(uint32_t Progress, uint32_t ProgressMax) {
  if (OnDownLoadProgress) OnDownLoadProgress(this, Progress, ProgressMax);
}

void THTMLPicture::DownLoadCancel(bool& Cancel) {
  if (OnDownLoadCancel) OnDownLoadCancel(this, Cancel);
}

void THTMLPicture::DownLoadComplete() {
  if (OnDownLoadComplete) OnDownLoadComplete(this);
}

void THTMLPicture::DownLoadError(const AnsiString& Err) {
  if (OnDownLoadError) OnDownLoadError(this, Err);
}

// Runs on the main thread through Synchronize. thread_ and busy_ are cleared first, so a new
// LoadFromURL can start and the destructor leaves the ended thread alone. On an error the old data
// stays; bytes that do not decode empty the picture and report an error instead of completion.
void THTMLPicture::DownloadFinished(std::vector<uint8_t> bytes, const AnsiString& error) {
  thread_ = nullptr;
  busy_ = false;
  if (!error.empty()) {
    DownLoadError(error);
    return;
  }
  data_.Clear();
  if (!bytes.empty()) data_.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  data_.SetPosition(0);
  empty_ = false;
  try {
    LoadPicture();
  } catch (const Exception& e) {
    empty_ = true;
    DownLoadError(e.Message());
    return;
  }
  DownLoadComplete();
  Changed();
}

THTMLPictureCache::~THTMLPictureCache() = default;

// The cache owns its pictures; returned pointers stay valid until ClearPictures.
THTMLPicture* THTMLPictureCache::AddPicture() {
  items_.push_back(std::make_unique<THTMLPicture>());
  return items_.back().get();
}

THTMLPicture* THTMLPictureCache::FindPicture(const AnsiString& url) const {
  // An exact comparison with the stored URL, which LoadFromURL keeps upper-cased.
  for (const auto& p : items_)
    if (p->URL() == url) return p.get();
  return nullptr;
}

THTMLPicture* THTMLPictureCache::GetPicture(int i) const {
  return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)].get() : nullptr;
}

void THTMLPictureCache::SetPicture(int i, THTMLPicture* p) {
  // Copies p into the existing slot; the cache does not take p.
  if (i >= 0 && i < Count() && p) items_[static_cast<size_t>(i)]->Assign(p);
}

void THTMLPictureCache::ClearPictures() {
  items_.clear();
}

bool THTMLPictureCache::Animate() {
  bool any = false;
  // Step is called before the || so that every picture advances, even after one has already
  // reported a change.
  for (auto& p : items_) any = p->Step() || any;
  return any;
}

TPictureItem::TPictureItem(TPictureCollection* collection)
    : collection_(collection), picture_(std::make_unique<THTMLPicture>()) {}

TPictureItem::~TPictureItem() = default;

void TPictureItem::SetPicture(THTMLPicture* value) {
  picture_->Assign(value);
}

void TPictureItem::Assign(const TPictureItem& other) {
  picture_->Assign(other.picture_.get());
  name_ = other.name_;
  tag_ = other.tag_;
}

TPictureItem* TPictureCollection::Add() {
  items_.push_back(std::make_unique<TPictureItem>(this));
  return items_.back().get();
}

TPictureItem* TPictureCollection::Insert(int) {
  // The index is ignored; the item is appended.
  return Add();
}

TPictureItem* TPictureCollection::GetItem(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

void TPictureCollection::SetItem(int index, const TPictureItem* value) {
  if (TPictureItem* item = GetItem(index); item && value) item->Assign(*value);
}

void TPictureCollection::Delete(int index) {
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

void TPictureCollection::Assign(const TPictureCollection& other) {
  if (&other == this) return;
  items_.clear();
  // Each item is copied through Assign, so the two collections share no pictures.
  for (const auto& item : other.items_) Add()->Assign(*item);
}

bool TPictureCollection::Animate() {
  bool any = false;
  for (auto& item : items_) any = item->Picture()->Step() || any;
  return any;
}

TPictureContainer::TPictureContainer(TComponent* AOwner)
    : TComponent(AOwner), items_(std::make_unique<TPictureCollection>(this)) {}

TPictureContainer::~TPictureContainer() = default;

void TPictureContainer::SetItems(const TPictureCollection* value) {
  if (value) items_->Assign(*value);
}

THTMLPicture* TPictureContainer::FindPicture(const AnsiString& name) const {
  for (int i = 0; i < items_->Count(); ++i)
    if (UpperCase(items_->GetItem(i)->Name()) == name) return items_->GetItem(i)->Picture();
  return nullptr;
}

THTMLImage::THTMLImage(TComponent* AOwner)
    : TGraphicControl(AOwner), picture_(std::make_unique<THTMLPicture>()) {
  SetBounds(0, 0, 100, 100);
  // Each picture event is forwarded to the control's own handler; a change repaints the control.
  picture_->OnChange = [this](TObject*) { Invalidate(); };
  picture_->OnDownLoadProgress = [this](TObject* s, uint32_t a, uint32_t b) {
    if (OnDownLoadProgress) OnDownLoadProgress(s, a, b);
  };
  picture_->OnDownLoadCancel = [this](TObject* s, bool& c) {
    if (OnDownLoadCancel) OnDownLoadCancel(s, c);
  };
  picture_->OnDownLoadComplete = [this](TObject* s) {
    if (OnDownLoadComplete) OnDownLoadComplete(s);
  };
  picture_->OnDownLoadError = [this](TObject* s, const AnsiString& e) {
    if (OnDownLoadError) OnDownLoadError(s, e);
  };
}

THTMLImage::~THTMLImage() = default;

void THTMLImage::SetHTMLPicture(THTMLPicture* value) {
  picture_->Assign(value);
  Invalidate();
}

void THTMLImage::SetPicturePosition(TPicturePosition value) {
  if (value == position_) return;
  position_ = value;
  Invalidate();
}

void THTMLImage::Loaded() {
  // Gives the picture the canvas resolution, so Width and Height come out in this control's
  // pixels.
  picture_->SetLogPix(CanvasPixelsPerInchX(Canvas()), CanvasPixelsPerInchY(Canvas()));
}

void THTMLImage::Paint() {
  if (picture_->Empty()) return;
  int pw = picture_->Width(), ph = picture_->Height();
  int w = Width(), h = Height();
  // Clamped at 0 so a picture larger than the control is placed at the top-left; a 40-pixel
  // picture in a 100-pixel control gives dx = 60 and is centered at 30.
  int dx = std::max(0, w - pw), dy = std::max(0, h - ph);
  switch (position_) {
    case bpTopLeft:
      picture_->Draw(Canvas(), Bounds(0, 0, pw, ph));
      break;
    case bpTopRight:
      picture_->Draw(Canvas(), Bounds(dx, 0, pw, ph));
      break;
    case bpBottomLeft:
      picture_->Draw(Canvas(), Bounds(0, dy, pw, ph));
      break;
    case bpBottomRight:
      picture_->Draw(Canvas(), Bounds(dx, dy, pw, ph));
      break;
    case bpCenter:
      picture_->Draw(Canvas(), Bounds(dx / 2, dy / 2, pw, ph));
      break;
    case bpTiled:
      if (pw < 1 || ph < 1) break;
      for (int y = 0; y < h; y += ph)
        for (int x = 0; x < w; x += pw) picture_->Draw(Canvas(), Bounds(x, y, pw, ph));
      break;
    case bpStretched: {
      // Stretching is forced only for this draw; the picture's own setting is put back afterwards.
      bool s = picture_->Stretch();
      picture_->SetStretch(true);
      picture_->Draw(Canvas(), Rect(0, 0, w, h));
      picture_->SetStretch(s);
      break;
    }
  }
}

namespace {

// Each wait for the socket gives up after 15 seconds.
constexpr int kDownloadTimeoutMs = 15000;
// 64 MiB, counting the whole raw response including its headers.
constexpr size_t kDownloadLimit = 64u << 20;

// Closes the socket on every return path of Execute.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool WaitFd(int fd, short events) {
  pollfd p{fd, events, 0};
  // True only when poll reports the descriptor ready; a timeout or an error both give false.
  return ::poll(&p, 1, kDownloadTimeoutMs) == 1;
}

}  // namespace

TDownLoadThread::TDownLoadThread(THTMLPicture* picture)
    : TThread(true), picture_(picture), url_(picture->downloadUrl_) {}

TDownLoadThread::~TDownLoadThread() = default;

void TDownLoadThread::Execute() {
  std::vector<uint8_t> body;
  AnsiString error;
  // Hands the result to the main thread; skipped once the picture has detached itself or the
  // thread is terminated.
  auto finish = [&] {
    Synchronize([&] {
      if (THTMLPicture* p = picture_; p && !Terminated()) p->DownloadFinished(std::move(body), error);
    });
  };
  AnsiString lower = LowerCase(url_);
  // Only plain http is fetched; the scheme is matched without case.
  if (!grid::StartsWith(lower, "http://")) {
    error = "Unsupported protocol: " + url_;
    finish();
    return;
  }
  AnsiString rest = url_.substr(7);
  size_t slash = rest.find('/');
  AnsiString hostPort = rest.substr(0, slash);
  AnsiString path = slash == AnsiString::npos ? "/" : rest.substr(slash);
  AnsiString host = hostPort, port = "80";
  if (size_t colon = hostPort.rfind(':'); colon != AnsiString::npos) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
    error = "Cannot resolve " + host;
    finish();
    return;
  }
  Fd sock;
  // The socket is non-blocking, so the connect may report EINPROGRESS; the connection is then
  // ready when the socket turns writable with SO_ERROR at 0.
  sock.fd = ::socket(res->ai_family, res->ai_socktype | SOCK_NONBLOCK, res->ai_protocol);
  int rc = sock.fd < 0 ? -1 : ::connect(sock.fd, res->ai_addr, res->ai_addrlen);
  ::freeaddrinfo(res);
  int soErr = 0;
  socklen_t len = sizeof soErr;
  if (sock.fd < 0 ||
      (rc != 0 && (errno != EINPROGRESS || !WaitFd(sock.fd, POLLOUT) ||
                   ::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0 || soErr != 0))) {
    error = "Cannot connect to " + hostPort;
    finish();
    return;
  }
  // HTTP/1.0 with Connection: close lets the server mark the end of the body by closing, which
  // recv sees as 0.
  AnsiString request = "GET " + path + " HTTP/1.0\r\nHost: " + hostPort + "\r\nConnection: close\r\n\r\n";
  size_t sent = 0;
  // send may take only part of the request, so it is sent in a loop; a failure here stops sending
  // and reading goes on.
  while (sent < request.size()) {
    if (!WaitFd(sock.fd, POLLOUT)) break;
    ssize_t n = ::send(sock.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::vector<uint8_t> raw;
  size_t headerEnd = AnsiString::npos;
  uint32_t total = 0;
  char buf[16384];
  while (!Terminated()) {
    if (!WaitFd(sock.fd, POLLIN)) {
      error = "Download timed out";
      break;
    }
    ssize_t n = ::recv(sock.fd, buf, sizeof buf, 0);
    if (n < 0) {
      error = "Download failed";
      break;
    }
    if (n == 0) break;
    raw.insert(raw.end(), buf, buf + n);
    if (raw.size() > kDownloadLimit) {
      error = "Picture too large";
      break;
    }
    // The header end is searched for in the whole buffer after each chunk until it is found; total
    // stays 0 when there is no Content-Length.
    if (headerEnd == AnsiString::npos) {
      AnsiString head(raw.begin(), raw.end());
      headerEnd = head.find("\r\n\r\n");
      if (headerEnd != AnsiString::npos) {
        AnsiString lowerHead = LowerCase(head.substr(0, headerEnd));
        if (size_t cl = lowerHead.find("content-length:"); cl != AnsiString::npos)
          total = static_cast<uint32_t>(std::strtoul(lowerHead.c_str() + cl + 15, nullptr, 10));
      }
    }
    // The body bytes so far, after the blank line: 1000 bytes read with the header ending at 200
    // gives 1000 - 200 - 4 = 796.
    uint32_t got = headerEnd == AnsiString::npos ? 0 : static_cast<uint32_t>(raw.size() - headerEnd - 4);
    bool cancel = false;
    // Progress is reported and cancellation asked on the main thread after each chunk.
    Synchronize([&] {
      if (THTMLPicture* p = picture_; p && !Terminated()) {
        p->DownLoadProgress(got, total);
        p->DownLoadCancel(cancel);
      }
    });
    if (cancel) {
      error = "Download cancelled";
      break;
    }
  }
  if (error.empty()) {
    // The status is looked for in the first 16 bytes, where "HTTP/1.0 200 OK" holds " 200"; any
    // other status leaves the body unused and reports failure.
    AnsiString status(raw.begin(), raw.begin() + static_cast<long>(std::min<size_t>(raw.size(), 16)));
    if (headerEnd == AnsiString::npos || status.find(" 200") == AnsiString::npos)
      error = "Download failed: " + url_;
    else
      body.assign(raw.begin() + static_cast<long>(headerEnd + 4), raw.end());
  }
  // Every way out of Execute ends in a single call to finish.
  finish();
}
