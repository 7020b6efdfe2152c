// Saving and loading a document file when things go wrong: a save that fails
// at its start, in its middle or at its end leaves the old file byte for
// byte, no temporary file and an idle preview; a file whose version is no
// finite number is refused like any other invalid file and leaves the
// document as it was.
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

#include "platform/core/extended.h"
#include "preview/pvlegacy.h"
#include "pvtest.h"
#include "tests/fullfs.h"
#include "tests/platform/savefail.h"

namespace {

namespace fs = std::filesystem;
using pvtest::PreviewTest;

class PreviewFiles : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    char dirTemplate[] = "/tmp/pvsaveXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir_ = dirTemplate;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    PreviewTest::TearDown();
  }
  AnsiString Path(const char* name) const { return (dir_ / name).string(); }
  // Five pages of text objects.
  static void Fill(TPvPreview* p, const char* text) {
    for (int page = 0; page < 5; ++page) {
      if (page > 0) p->NewPage();
      for (int i = 0; i < 40; ++i) p->Canvas()->TextOut(10, 5 * i, AnsiString(text) + " " + IntToStr(i));
    }
  }
  // A save progress handler that raises from the given percentage on.
  static std::shared_ptr<void> Raise(TPvPreview* p, int at) {
    p->OnSaveProgress = [at](TObject*, int percent) {
      if (percent >= at) throw Exception("stopped at " + IntToStr(percent) + " %");
    };
    return nullptr;
  }
  fs::path dir_;
};

TEST_F(PreviewFiles, AFailedSaveLeavesTheOldDocumentAndAnIdlePreview) {
  TPvPreview* p = MakePreview();
  Fill(p, "the document that was saved first");
  const AnsiString name = Path("doc.prv");
  p->SaveToFile(name);
  const std::string old = savefail::Bytes(dir_ / "doc.prv");
  p->Clear();
  Fill(p, "the document saved over it");
  TMemoryStream fresh;
  p->SaveToStream(fresh);
  const rlim_t size = rlim_t(fresh.Size());

  struct Failure {
    const char* what;
    std::function<std::shared_ptr<void>()> stage;
  } failures[] = {
      {"read-only folder", [&] { return std::make_shared<savefail::ReadOnlyFolder>(dir_); }},
      {"disk full at the start", [] { return std::make_shared<savefail::FileSizeLimit>(0); }},
      {"disk full in the middle", [&] { return std::make_shared<savefail::FileSizeLimit>(size / 2); }},
      {"disk full at the end", [&] { return std::make_shared<savefail::FileSizeLimit>(size - 1); }},
      {"progress handler raises on the first page", [&] { return Raise(p, 20); }},
      {"progress handler raises at 40 %", [&] { return Raise(p, 40); }},
      {"progress handler raises on the last page", [&] { return Raise(p, 100); }},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    {
      auto staged = f.stage();
      EXPECT_THROW(p->SaveToFile(name), Exception);
    }
    p->OnSaveProgress = nullptr;
    EXPECT_EQ(savefail::Bytes(dir_ / "doc.prv"), old);
    EXPECT_EQ(savefail::Entries(dir_), std::vector<std::string>{"doc.prv"});
    EXPECT_EQ(p->PreviewState(), pvIdle);
  }
  auto* q = new TPvPreview(form_.get());
  q->LoadFromFile(name);
  EXPECT_EQ(q->NumPages(), 5);

  p->SaveToFile(name);
  EXPECT_EQ(savefail::Bytes(dir_ / "doc.prv").size(), size);
  EXPECT_EQ(savefail::Entries(dir_), std::vector<std::string>{"doc.prv"});
}

// A document saved onto a disk that fills up, at its start, half way or at
// its last bytes, raises with the reason; the old document stays byte for
// byte and nothing else is left in the folder.
TEST_F(PreviewFiles, ASaveOnAFullDiskSaysWhyAndKeepsTheOldDocument) {
  fullfs::PrivateMounts mounts;
  if (!mounts.Ok()) GTEST_SKIP() << mounts.Why();
  const fs::path disk = dir_ / "disk";
  fs::create_directories(disk);
  ASSERT_TRUE(mounts.Tmpfs(disk.string(), 4 << 20)) << mounts.Why();
  TPvPreview* p = MakePreview();
  Fill(p, "the document that was saved first");
  const AnsiString name = (disk / "doc.prv").string();
  p->SaveToFile(name);
  const std::string old = savefail::Bytes(disk / "doc.prv");
  p->Clear();
  for (int i = 0; i < 40; ++i) Fill(p, "the document saved over it, longer than the room left");
  TMemoryStream fresh;
  p->SaveToStream(fresh);
  const size_t size = size_t(fresh.Size());
  ASSERT_GT(size, 3 * 4096u);
  for (const size_t leave : {size_t(0), size / 2, size - 4096}) {
    ASSERT_TRUE(fullfs::Fill(disk.string(), leave));
    SCOPED_TRACE(std::to_string(fullfs::Free(disk.string())) + " bytes free");
    try {
      p->SaveToFile(name);
      ADD_FAILURE() << "saved";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), AnsiString("Stream write error. ") + std::strerror(ENOSPC));
    }
    EXPECT_EQ(savefail::Bytes(disk / "doc.prv"), old);
    EXPECT_EQ(savefail::Entries(disk), (std::vector<std::string>{".filler", "doc.prv"}));
    fs::remove(disk / ".filler");
  }
  p->SaveToFile(name);
  EXPECT_EQ(savefail::Bytes(disk / "doc.prv").size(), size);
  TMemoryStream again;
  p->SaveToStream(again);
  EXPECT_EQ(size_t(again.Size()), size);
}

// A version that is no finite number names no generation of the file: it is
// refused before BeforeLoad hears of it, and the document stays.
TEST_F(PreviewFiles, AVersionThatIsNoFiniteNumberIsAnInvalidFile) {
  TPvPreview* p = MakePreview();
  p->Canvas()->TextOut(10, 10, "kept");
  const AnsiString name = Path("bad.prv");
  TMemoryStream body;
  p->SaveToStream(body);
  for (Extended version :
       {std::numeric_limits<Extended>::quiet_NaN(), std::numeric_limits<Extended>::infinity(),
        -std::numeric_limits<Extended>::infinity()}) {
    SCOPED_TRACE(double(version));
    {
      TFileStream f(name, fmCreate);
      FloatToStream(f, version);
      body.SetPosition(10);
      f.CopyFrom(&body, body.Size() - 10);
    }
    bool asked = false;
    p->BeforeLoad = [&](TObject*, Extended, bool&) { asked = true; };
    EXPECT_THROW(p->LoadFromFile(name), EReadError);
    EXPECT_FALSE(asked);
    EXPECT_EQ(p->NumPages(), 1);
    ASSERT_EQ(p->CurrentPage()->ObjectCount(), 1);
    EXPECT_EQ(p->PreviewState(), pvIdle);
    pvtest::ErrorBoxes boxes;
    EXPECT_EQ(p->GetFileVersion(name), -1.0L);
    EXPECT_EQ(boxes.texts, std::vector<AnsiString>{"TPvPreview Error...\r\rUnable to read file version."});
  }
}

}  // namespace
