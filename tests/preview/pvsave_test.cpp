// Saving a document file when things go wrong: a save that fails at its
// start, in its middle or at its end leaves the old file byte for byte, no
// temporary file and an idle preview.
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

#include "platform/core/extended.h"
#include "preview/pvlegacy.h"
#include "pvtest.h"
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

}  // namespace
