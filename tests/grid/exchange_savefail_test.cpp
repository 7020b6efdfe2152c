// Every save of a user's file that the grid makes, failing at its start, in
// its middle or at its end, leaves the old file byte for byte and nothing
// else in its folder: a folder that takes no file, a disk that fills up at a
// chosen byte, a progress handler that raises, a value that cannot be written.
#include <functional>
#include <memory>

#include "grid/zovobj.h"
#include "platform/core/inifiles.h"
#include "tests/grid/exchangetest.h"
#include "tests/platform/savefail.h"

namespace {

using gridtest::Fixture;
using gridtest::ReadBytes;
using gridtest::TempDir;
using gridtest::WriteBytes;

struct Save {
  const char* what;
  std::function<void(TRirIrovevEdod*, const AnsiString&)> run;
  bool progress;  // raises OnFileProgress
};

const Save kSaves[] = {
    {"own file", [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToFile(n); }, true},
    {"CSV", [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToCSV(n); }, true},
    {"CSV appended", [](TRirIrovevEdod* g, const AnsiString& n) { g->AppendToCSV(n); }, true},
    {"HTML", [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToHTML(n); }, false},
    {"HTML appended", [](TRirIrovevEdod* g, const AnsiString& n) { g->AppendToHTML(n); }, false},
    {"XML", [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToXML(n, "list", "rec", nullptr); }, false},
    {"fixed-width text", [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToFixed(n, nullptr); }, false},
    {"aligned text", [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToASCII(n); }, false},
    {"print settings", [](TRirIrovevEdod* g, const AnsiString& n) { g->SavePrintSettings(n, "Print"); },
     false},
    {"column widths",
     [](TRirIrovevEdod* g, const AnsiString& n) {
       g->ColumnSize()->SetLocation(clIniFile);
       g->ColumnSize()->SetKey(n);
       g->ColumnSize()->SetSection("Widths");
       g->SaveColSizes();
     },
     false},
};

// A grid whose files run to several buffers of the text file.
void FillLarge(Fixture& f) {
  for (int r = 0; r < 400; ++r)
    for (int c = 0; c < 12; ++c)
      f.grid->SetCells(c, r, "cell " + IntToStr(c) + "," + IntToStr(r) + " of the grid, a;b");
}

const AnsiString kOld = "[Print]\r\nthe file that was there=1\r\n";

TEST(GridSaveFails, EverySaveLeavesTheOldFileWhenItFails) {
  TempDir dir;
  const AnsiString name = dir.File("f");
  for (const Save& save : kSaves) {
    SCOPED_TRACE(save.what);
    // The size of what the save writes, the old file included when it appends.
    rlim_t size = 0;
    {
      TempDir scratch;
      Fixture f(12, 400);
      FillLarge(f);
      WriteBytes(scratch.File("f"), kOld);
      save.run(f.grid, scratch.File("f"));
      size = ReadBytes(scratch.File("f")).size();
    }
    // Each failure is staged while what it returns lives.
    struct Failure {
      const char* what;
      std::function<std::shared_ptr<void>(Fixture&)> stage;
    };
    std::vector<Failure> failures = {
        {"read-only folder", [&](Fixture&) { return std::make_shared<savefail::ReadOnlyFolder>(dir.path); }},
        {"disk full at the start", [](Fixture&) { return std::make_shared<savefail::FileSizeLimit>(0); }},
        {"disk full in the middle",
         [&](Fixture&) { return std::make_shared<savefail::FileSizeLimit>(size / 2); }},
        {"disk full at the end",
         [&](Fixture&) { return std::make_shared<savefail::FileSizeLimit>(size - 1); }},
    };
    if (save.progress) {
      for (int at : {0, 50, 100}) {
        failures.push_back({at == 0    ? "handler raises at the start"
                            : at == 50 ? "in the middle"
                                       : "at the end",
                            [at](Fixture& f) {
                              f.grid->OnFileProgress = [at](TObject*, int16_t p) {
                                if (p >= at) throw Exception("stop at " + IntToStr(p));
                              };
                              return std::shared_ptr<void>();
                            }});
      }
    }
    if (AnsiString(save.what) == "print settings") {
      failures.push_back({"a value that cannot be written", [](Fixture& f) {
                            f.grid->PrintSettings()->SetTitleText("two\r\nlines");
                            return std::shared_ptr<void>();
                          }});
    }
    for (const Failure& failure : failures) {
      SCOPED_TRACE(failure.what);
      WriteBytes(name, kOld);
      Fixture f(12, 400);
      FillLarge(f);
      {
        auto staged = failure.stage(f);
        EXPECT_THROW(save.run(f.grid, name), Exception);
      }
      EXPECT_EQ(ReadBytes(name), kOld);
      EXPECT_EQ(savefail::Entries(dir.path), std::vector<std::string>{"f"});
    }
    // And with nothing in the way the save replaces the file.
    Fixture f(12, 400);
    FillLarge(f);
    save.run(f.grid, name);
    EXPECT_EQ(ReadBytes(name).size(), size);
    EXPECT_EQ(savefail::Entries(dir.path), std::vector<std::string>{"f"});
  }
}

}  // namespace
