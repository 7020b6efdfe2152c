// Pictures for mini-HTML: BMP and JPEG round trips, GIF frames and their
// delays, URL sources (resources, files, the web over a loopback server),
// corrupt data, the container and the picture control.
#include "grid/picturecontainer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPainter>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "painttest.h"
#include "platform/core/eventloop.h"
#include "platform/gui/jpeg.h"
#include "platform/gui/resources.h"

namespace {

// Produces the file bytes of a one-colour w x h bitmap by saving a TBitmap into a memory stream.
// The round-trip test builds it twice with the same arguments and compares the lengths.
std::vector<uint8_t> BmpBytes(int w, int h, QColor fill) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(fill);
  TBitmap bmp;
  bmp.SetImage(image);
  TMemoryStream s;
  bmp.SaveToStream(&s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// Encodes an image as JPEG by assigning a TBitmap to a TJPEGImage and saving it. The encoding is
// lossy, so callers compare pixels with a tolerance.
std::vector<uint8_t> JpegBytes(const QImage& image) {
  TBitmap bmp;
  bmp.SetImage(image);
  TJPEGImage jpeg;
  jpeg.Assign(bmp);
  TMemoryStream s;
  jpeg.SaveToStream(&s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// Writes the bytes into a fresh stream. Writing leaves the position at the end, so it is reset to
// 0 before loading. An empty vector skips WriteBuffer, which yields an empty stream; the
// corrupt-data test relies on that.
void Load(THTMLPicture& p, const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  p.LoadFromStream(&s);
}

// A 1 x 1 GIF whose frames alternate between red and blue, each with its own
// delay (hundredths of a second).
std::vector<uint8_t> AnimatedGif(const std::vector<int>& delays) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF};
  for (size_t i = 0; i < delays.size(); ++i) {
    // The delay is split into two bytes, low byte first: a delay of 300 gives d0 = 44 and d1 = 1.
    uint8_t d0 = static_cast<uint8_t>(delays[i] & 0xFF), d1 = static_cast<uint8_t>(delays[i] >> 8);
    // Even and odd frames differ only in the byte chosen by i % 2, which gives the alternation the
    // tests check.
    std::vector<uint8_t> frame = {0x21, 0xF9, 4, 0x04, d0, d1, 0,
                                  0,    0x2C, 0, 0,    0,  0,  1,
                                  0,    1,    0, 0,    2,  2,  static_cast<uint8_t>(i % 2 == 0 ? 0x44 : 0x4C),
                                  0x01, 0};
    g.insert(g.end(), frame.begin(), frame.end());
  }
  // One closing byte follows the last frame; an empty delays list yields the header and this byte
  // only.
  g.push_back(0x3B);
  return g;
}

class PictureTest : public ::testing::Test {
 protected:
  // Creates the application once for the whole suite, before any test runs; App also picks the
  // offscreen platform when none is set.
  static void SetUpTestSuite() { painttest::App(); }
};

TEST_F(PictureTest, BitmapAndJpegRoundTrips) {
  THTMLPicture bmp;
  EXPECT_TRUE(bmp.Empty());
  Load(bmp, BmpBytes(30, 20, Qt::green));
  EXPECT_FALSE(bmp.Empty());
  EXPECT_EQ(bmp.Width(), 30);
  EXPECT_EQ(bmp.Height(), 20);
  // A bitmap has no frames, and GetFrameCount reports -1 for it, unlike a GIF.
  EXPECT_EQ(bmp.GetFrameCount(), -1);
  TMemoryStream saved;
  bmp.SaveToStream(&saved);
  EXPECT_EQ(saved.Size(), static_cast<int64_t>(BmpBytes(30, 20, Qt::green).size()));

  QImage source(40, 24, QImage::Format_RGB32);
  source.fill(QColor(200, 30, 30));
  std::vector<uint8_t> jpeg = JpegBytes(source);
  ASSERT_GT(jpeg.size(), 3u);
  // These two bytes are the JPEG start-of-image marker, so the load below goes through JPEG
  // decoding.
  ASSERT_EQ(jpeg[0], 0xFF);
  ASSERT_EQ(jpeg[1], 0xD8);
  THTMLPicture pic;
  Load(pic, jpeg);
  EXPECT_EQ(pic.Width(), 40);
  EXPECT_EQ(pic.Height(), 24);
  // Sampled at the centre; lossy compression lets the channels drift, hence the tolerance of 6.
  QRgb c = pic.Picture().pixel(20, 12);
  EXPECT_NEAR(qRed(c), 200, 6);
  EXPECT_NEAR(qGreen(c), 30, 6);

  // The JPEG graphic keeps its stream form through a save and a load.
  TJPEGImage j;
  TMemoryStream js;
  js.WriteBuffer(jpeg.data(), static_cast<int32_t>(jpeg.size()));
  js.SetPosition(0);
  j.LoadFromStream(&js);
  TMemoryStream again;
  j.SaveToStream(&again);
  again.SetPosition(0);
  TJPEGImage k;
  k.LoadFromStream(&again);
  EXPECT_EQ(k.Width(), 40);
  EXPECT_EQ(k.Height(), 24);

  // A higher resolution scales the picture's logical size.
  pic.SetLogPix(192, 192);
  EXPECT_EQ(pic.Width(), 80);
}

TEST_F(PictureTest, CorruptDataRaisesFromStreamsAndLeavesFilesEmpty) {
  QImage black(8, 8, QImage::Format_RGB32);
  black.fill(Qt::black);
  std::vector<uint8_t> jpeg = JpegBytes(black);
  // Keeps only the first four bytes of a valid JPEG, so the data starts like a JPEG but cannot be
  // decoded.
  std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + 4);
  TJPEGImage j;
  TMemoryStream s;
  s.WriteBuffer(truncated.data(), static_cast<int32_t>(truncated.size()));
  s.SetPosition(0);
  try {
    j.LoadFromStream(&s);
    FAIL() << "no error";
  } catch (const EInvalidGraphic& e) {
    // Only the prefix is compared; the text after it is not checked.
    EXPECT_EQ(e.Message().rfind("JPEG error #", 0), 0u) << e.Message();
  }

  // Four bad inputs: nothing, a GIF header cut short, the truncated JPEG, and 500 copies of one
  // byte. Each must throw and leave the width at 0.
  for (const std::vector<uint8_t>& bad :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1}, truncated,
        std::vector<uint8_t>(500, 0x55)}) {
    THTMLPicture p;
    EXPECT_THROW(Load(p, bad), Exception);
    EXPECT_EQ(p.Width(), 0);
  }
  THTMLPicture p;
  try {
    // Ten bytes of 1 match no format, and the message for that case is compared whole.
    Load(p, std::vector<uint8_t>(10, 1));
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Could not load image. Invalid format");
  }

  // The process id in the name keeps concurrent runs from sharing a directory.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("grid_picture_test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream((dir / "bad.jpg").string()) << "not a picture";
  THTMLPicture file;
  // Unlike stream loading, a bad or missing file does not throw here; the picture just stays
  // empty.
  file.LoadFromFile((dir / "bad.jpg").string());
  EXPECT_TRUE(file.Empty());
  file.LoadFromFile((dir / "missing.bmp").string());
  EXPECT_TRUE(file.Empty());
  std::filesystem::remove_all(dir);
}

TEST_F(PictureTest, GifFramesDelaysAndAnimation) {
  THTMLPicture gif;
  Load(gif, AnimatedGif({10, 20, 30, 40, 50}));
  EXPECT_TRUE(gif.IsGIFFile());
  EXPECT_EQ(gif.GetFrameCount(), 5);
  // Frame numbers start at 1, so frame 3 carries the third delay; frame 6 is past the last frame
  // and gives -1.
  EXPECT_EQ(gif.GetFrameTime(3), 30);
  EXPECT_EQ(gif.GetFrameTime(6), -1);
  EXPECT_EQ(gif.GetMaxWidth(), 1);
  EXPECT_EQ(qRed(gif.Picture().pixel(0, 0)), 255);

  int changes = 0;
  gif.OnFrameChange = [&](TObject*) { ++changes; };
  // Frame 2 comes from index 1 and is blue; each of the two SetFrame calls raises OnFrameChange
  // once.
  gif.SetFrame(2);
  EXPECT_EQ(qBlue(gif.Picture().pixel(0, 0)), 255);
  gif.SetFrame(3);
  EXPECT_EQ(qRed(gif.Picture().pixel(0, 0)), 255);
  EXPECT_EQ(changes, 2);
  gif.SetFrame(1);
  // Stepping back from frame 1 wraps to the last frame, 5, and stepping forward from 5 wraps to 1.
  gif.FramePrev();
  EXPECT_EQ(gif.Frame(), 5);
  gif.FrameNext();
  EXPECT_EQ(gif.Frame(), 1);

  // The first step only counts; the second shows the next frame.
  THTMLPicture anim;
  Load(anim, AnimatedGif({10, 10}));
  EXPECT_FALSE(anim.Step());  // frames not counted yet
  anim.GetFrameCount();
  EXPECT_FALSE(anim.Step());
  EXPECT_TRUE(anim.Step());
  EXPECT_EQ(anim.Frame(), 2);

  // A one-frame GIF shows its frame and does not animate.
  THTMLPicture still;
  Load(still, AnimatedGif({5}));
  EXPECT_EQ(still.GetFrameCount(), 1);
  EXPECT_FALSE(still.Step());
  EXPECT_FALSE(still.Picture().isNull());
}

TEST_F(PictureTest, UrlSourcesResourcesFilesAndTheCache) {
  // Registered under a mixed-case name and found through a lower-case URL; URL() reports the
  // upper-cased form.
  gui::RegisterResource("GridTestPicture", BmpBytes(7, 5, Qt::blue));
  THTMLPicture res;
  res.LoadFromURL("res://gridtestpicture");
  EXPECT_FALSE(res.Empty());
  EXPECT_EQ(res.URL(), "RES://GRIDTESTPICTURE");
  EXPECT_EQ(res.Width(), 7);

  THTMLPictureCache cache;
  THTMLPicture* web = cache.AddPicture();
  // Synchronous mode makes LoadFromURL finish before returning, so Empty can be checked at once;
  // an .invalid host never resolves.
  web->SetAsynch(false);
  web->LoadFromURL("http://example.invalid/Pic.gif");
  EXPECT_TRUE(web->Empty());
  // The cache matches only the upper-cased URL, so a lookup with the URL as written finds nothing.
  EXPECT_EQ(cache.FindPicture("HTTP://EXAMPLE.INVALID/PIC.GIF"), web);
  EXPECT_EQ(cache.FindPicture("http://example.invalid/Pic.gif"), nullptr);

  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("grid_picture_url-" + std::to_string(::getpid()) + ".bmp");
  {
    auto bytes = BmpBytes(3, 4, Qt::red);
    std::ofstream(file.string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  THTMLPicture local;
  local.LoadFromURL("file://" + file.string());
  EXPECT_EQ(local.Height(), 4);
  std::filesystem::remove(file);
}

// Serves one HTTP response to one connection on a loopback port.
class OneShotServer {
 public:
  // sin_port is left at 0, so the system picks a free loopback port, which getsockname reads back
  // below.
  explicit OneShotServer(std::string response) : response_(std::move(response)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The thread accepts one connection, reads until the blank line that ends the headers or until
    // the peer closes, keeps the request, sends the response and closes.
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      request_ = request;
      ::send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  // Shutting down the listening socket makes a thread still waiting in accept get c < 0 and
  // return, so join can finish even if no client connected.
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }
  // Raw request text as received, kept so tests can see the path that was asked for.
  std::string request_;

 private:
  std::string response_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(PictureTest, DownloadsAWebPictureAndReportsOnTheUserInterfaceThread) {
  auto bytes = BmpBytes(9, 6, Qt::yellow);
  // Content-Length equals the bitmap size, so the reported progress and total can be compared with
  // it.
  std::string response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" +
                         std::string(bytes.begin(), bytes.end());
  OneShotServer server(response);
  THTMLPicture pic;
  bool complete = false;
  uint32_t progress = 0, total = 0;
  std::thread::id eventThread;
  pic.OnDownLoadComplete = [&](TObject*) {
    complete = true;
    eventThread = std::this_thread::get_id();
  };
  pic.OnDownLoadProgress = [&](TObject*, uint32_t a, uint32_t b) {
    progress = a;
    total = b;
  };
  pic.LoadFromURL("http://127.0.0.1:" + std::to_string(server.Port()) + "/Pics/Yellow.bmp");
  // Without SetAsynch(false) the load runs in the background and is still busy right after the
  // call; RunUntil processes events until it ends.
  EXPECT_TRUE(pic.Busy());
  ASSERT_TRUE(RunUntil([&] { return !pic.Busy(); }, 20000));
  EXPECT_TRUE(complete);
  // The handlers ran on the test's own thread, the one processing events.
  EXPECT_EQ(eventThread, std::this_thread::get_id());
  EXPECT_EQ(total, bytes.size());
  EXPECT_EQ(progress, bytes.size());
  EXPECT_EQ(pic.Width(), 9);
  // The path is asked for as written.
  EXPECT_NE(server.request_.find("GET /Pics/Yellow.bmp HTTP/1.0"), std::string::npos);

  // A 404 with no body must leave the picture empty and pass a non-empty message to
  // OnDownLoadError.
  OneShotServer missing("HTTP/1.0 404 Not Found\r\n\r\n");
  THTMLPicture none;
  AnsiString error;
  none.OnDownLoadError = [&](TObject*, const AnsiString& e) { error = e; };
  none.LoadFromURL("http://127.0.0.1:" + std::to_string(missing.Port()) + "/x.bmp");
  ASSERT_TRUE(RunUntil([&] { return !none.Busy(); }, 20000));
  EXPECT_TRUE(none.Empty());
  EXPECT_FALSE(error.empty());
}

TEST_F(PictureTest, ContainerFindsByUpperCasedNameAndCopiesItems) {
  TPictureContainer container(nullptr);
  TPictureItem* a = container.Items()->Add();
  a->SetName("Logo");
  a->SetTag(3);
  Load(*a->Picture(), BmpBytes(4, 4, Qt::red));
  // The item is named "Logo" but is found by its upper-cased name.
  EXPECT_EQ(container.FindPicture("LOGO"), a->Picture());
  EXPECT_EQ(container.FindPicture("OTHER"), nullptr);

  TPictureContainer copy(nullptr);
  // SetItems copies the items: the copy keeps the tag and size but has its own picture object.
  copy.SetItems(container.Items());
  ASSERT_EQ(copy.Items()->Count(), 1);
  EXPECT_EQ(copy.Items()->GetItem(0)->Tag(), 3);
  EXPECT_EQ(copy.FindPicture("LOGO")->Width(), 4);
  EXPECT_NE(copy.FindPicture("LOGO"), a->Picture());
}

TEST_F(PictureTest, ImageControlPlacesItsPicture) {
  THTMLImage image(nullptr);
  // With a 40 x 30 control and a 10 x 10 picture, right and bottom placements offset by 30 and 20,
  // and centring offsets by (40-10)/2 = 15 and (30-10)/2 = 10.
  image.SetBounds(0, 0, 40, 30);
  THTMLPicture red;
  Load(red, BmpBytes(10, 10, Qt::red));
  image.SetHTMLPicture(&red);
  struct Case {
    TPicturePosition pos;
    int x, y;
  } cases[] = {{bpTopLeft, 0, 0},
               {bpTopRight, 30, 0},
               {bpBottomLeft, 0, 20},
               {bpBottomRight, 30, 20},
               {bpCenter, 15, 10}};
  for (const Case& c : cases) {
    image.SetPicturePosition(c.pos);
    QImage out(40, 30, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    image.PaintTo(p);
    p.end();
    EXPECT_EQ(out.pixel(c.x + 5, c.y + 5), qRgb(255, 0, 0)) << c.pos;
    // Exactly 100 red pixels means the picture was drawn once, inside its square only.
    EXPECT_EQ(painttest::CountColor(out, out.rect(), qRgb(255, 0, 0)), 100) << c.pos;
  }
  image.SetPicturePosition(bpTiled);
  // The image is not filled first; 1200 = 40 x 30, so tiling must cover every pixel.
  QImage out(40, 30, QImage::Format_RGB32);
  QPainter p(&out);
  image.PaintTo(p);
  p.end();
  EXPECT_EQ(painttest::CountColor(out, out.rect(), qRgb(255, 0, 0)), 1200);
}

}  // namespace
