// Printing where no printer is installed: the job goes to a new PDF file in
// the user's documents folder, named after the job, never over an earlier
// file, and the user is told where it went. Each test has a home of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/gui/forms.h"
#include "platform/gui/printers.h"
#include "tests/fullfs.h"
#include "tests/pdf/pdfread.h"
#include "tests/platform/winput.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A home folder of the test's own, set as HOME (and its configuration as
// XDG_CONFIG_HOME) while the object lives; the printer has no printer but
// the built-in PDF one and no file name.
class NoPrinterHome {
 public:
  NoPrinterHome() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    EnsureApplication()->OnException = nullptr;
    std::string templ = (fs::temp_directory_path() / "printhome.XXXXXX").string();
    home = mkdtemp(templ.data());
    Keep("HOME", home.string());
    Keep("XDG_CONFIG_HOME", (home / ".config").string());
    fs::create_directories(home / ".config");
    gui::SetPrinterSource(&source_);
    Printer()->SetPrinterIndex(0);
    Printer()->SetFileName("");
  }
  ~NoPrinterHome() {
    Printer()->OnSavedToFile = nullptr;
    Printer()->SetTitle("");
    gui::SetPrinterSource(nullptr);
    for (auto& [name, value] : kept_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  // The desktop's documents folder, as the user's settings name it.
  void SetDocuments(const std::string& entry) {
    std::ofstream(home / ".config" / "user-dirs.dirs")
        << "# written by the test\nXDG_DOCUMENTS_DIR=\"" << entry << "\"\n";
  }
  // Prints one page with the text under the title; the file the job went to.
  std::string Print(const AnsiString& title, const AnsiString& text) {
    std::string saved;
    Printer()->OnSavedToFile = [&](TObject*, const AnsiString& name) { saved = name; };
    Printer()->SetTitle(title);
    Printer()->BeginDoc();
    Printer()->Canvas()->TextOut(100, 100, text);
    Printer()->EndDoc();
    EXPECT_EQ(saved, Printer()->LastFileName());
    return saved;
  }
  size_t Files(const fs::path& folder) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  fs::path home;

 private:
  void Keep(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    kept_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  gui::TFixedPrinterSource source_{{gui::BuiltinPdfPrinter()}};
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

std::string Words(const std::string& file) {
  std::string out;
  for (const pdftest::Page& page : pdftest::ReadPdf(file))
    for (const pdftest::Word& w : page.words) out += w.text + " ";
  return out;
}

TEST(GuiPrintNoPrinter, JobsGoToTheDocumentsFolderUnderTheirTitleBesideEarlierFiles) {
  NoPrinterHome h;
  h.SetDocuments("$HOME/Papers");
  const fs::path docs = h.home / "Papers";
  fs::create_directories(docs);
  std::ofstream(docs / "Price list.pdf") << "an earlier file";

  EXPECT_EQ(h.Print("Price list", "First"), (docs / "Price list (2).pdf").string());
  EXPECT_EQ(h.Print("Price list", "Second"), (docs / "Price list (3).pdf").string());
  EXPECT_EQ(Read(docs / "Price list.pdf"), "an earlier file");
  EXPECT_EQ(Words(docs / "Price list (2).pdf"), "First ");
  EXPECT_EQ(Words(docs / "Price list (3).pdf"), "Second ");
  ASSERT_EQ(pdftest::ReadPdf(docs / "Price list (3).pdf").size(), 1u);

  // A job given up leaves nothing, not even the name it had taken.
  Printer()->SetTitle("Price list");
  Printer()->BeginDoc();
  Printer()->Canvas()->TextOut(100, 100, "Never");
  Printer()->Abort();
  EXPECT_EQ(h.Files(docs), 3u);

  // Titles that are no file names, and none at all.
  EXPECT_EQ(h.Print("Q1/Q2 sales", "Sales"), (docs / "Q1_Q2 sales.pdf").string());
  EXPECT_EQ(h.Print("", "Untitled"), (docs / "document.pdf").string());
  EXPECT_EQ(Words(docs / "Q1_Q2 sales.pdf"), "Sales ");
  EXPECT_EQ(h.Files(docs), 5u);
  EXPECT_EQ(h.Files(h.home), 2u) << "only the configuration and the documents folder";
}

TEST(GuiPrintNoPrinter, NamesOutsideAsciiAreWrittenWhereTheyAreNamed) {
  NoPrinterHome h;
  // A title in the program's code page becomes the file system's name.
  EXPECT_EQ(h.Print("Caf\xE9 prices", "Menu"), (h.home / "Caf\xC3\xA9 prices.pdf").string());
  EXPECT_EQ(Words(h.home / "Caf\xC3\xA9 prices.pdf"), "Menu ");
  // A file asked for by a name of the file system's own bytes.
  const fs::path named = h.home / "\xC3\x9C" "bersicht.pdf";
  Printer()->SetFileName(named.string());
  Printer()->SetTitle("Overview");
  Printer()->BeginDoc();
  Printer()->Canvas()->TextOut(100, 100, "Total");
  Printer()->EndDoc();
  Printer()->SetFileName("");
  EXPECT_EQ(Words(named), "Total ");
  EXPECT_EQ(h.Files(h.home), 3u) << "no file under another name beside them";
}

TEST(GuiPrintNoPrinter, TheDocumentsFolderIsTheDesktopsElseTheHomeFolder) {
  struct Case {
    const char* name;
    const char* entry;   // nullptr: no user-dirs.dirs
    const char* folder;  // made when given, relative to home
    const char* expected;
  };
  const Case cases[] = {
      {"named in the settings", "$HOME/Dokumente", "Dokumente", "Dokumente"},
      {"named but missing", "$HOME/Gone", nullptr, ""},
      {"the usual folder without settings", nullptr, "Documents", "Documents"},
      {"no documents folder", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    NoPrinterHome h;
    if (c.entry) h.SetDocuments(c.entry);
    if (c.folder) fs::create_directories(h.home / c.folder);
    const fs::path expected = std::string(c.expected).empty() ? h.home : h.home / c.expected;
    EXPECT_EQ(h.Print("Report", "Here"), (expected / "Report.pdf").string()) << c.name;
    EXPECT_EQ(Words(expected / "Report.pdf"), "Here ") << c.name;
  }
}

TEST(GuiPrintNoPrinter, TheUserIsToldWhereTheJobWentWithoutBeingHeldUp) {
  NoPrinterHome h;
  Printer()->SetTitle("Report");
  Printer()->BeginDoc();
  Printer()->Canvas()->TextOut(100, 100, "Here");
  Printer()->EndDoc();
  const std::string file = (h.home / "Report.pdf").string();
  EXPECT_EQ(Printer()->LastFileName(), file);
  // The notice is up while the program goes on; Return closes it.
  QPointer<QWidget> box;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "MessageBox" && w->isVisible()) box = w;
  ASSERT_NE(box, nullptr);
  auto* label = box->findChild<QLabel*>("Message");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().contains(QString::fromStdString(file))) << label->text().toStdString();
  ASSERT_TRUE(winput::Activate(box));
  winput::Key(box, Qt::Key_Return);
  EXPECT_TRUE(winput::Wait([&] { return !box || !box->isVisible(); }));
  EXPECT_EQ(Words(file), "Here ");
}

// A job of many pages of varied text, whose file runs to a few hundred KiB.
void PrintLong(const AnsiString& title) {
  Printer()->SetTitle(title);
  Printer()->BeginDoc();
  unsigned v = 12345;
  for (int page = 0; page < 30; ++page) {
    if (page > 0) Printer()->NewPage();
    for (int line = 0; line < 60; ++line) {
      AnsiString text = "Page " + IntToStr(page + 1) + " line " + IntToStr(line + 1) + ":";
      for (int w = 0; w < 8; ++w) {
        v = v * 1103515245u + 12345u;
        text += " " + IntToStr(int64_t(v % 1000000007u));
      }
      Printer()->Canvas()->TextOut(100, 100 + line * 50, text);
    }
  }
  Printer()->EndDoc();
}

bool NoticeShown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "MessageBox" && w->isVisible()) return true;
  return false;
}

// Printing to a PDF file on a disk that fills up on the way: the error says
// why, an old file of the name stays byte for byte, nothing is left in the
// folder, and a job for the documents folder is neither kept nor announced.
// Once there is room again, the same jobs save whole files.
TEST(GuiPrintFullDisk, AFileCutShortIsNeitherSavedNorAnnounced) {
  NoPrinterHome h;  // goes after the mount in it
  fullfs::PrivateMounts mounts;
  if (!mounts.Ok()) GTEST_SKIP() << mounts.Why();
  h.SetDocuments("$HOME/Papers");
  const fs::path docs = h.home / "Papers";
  fs::create_directories(docs);
  ASSERT_TRUE(mounts.Tmpfs(docs.string(), 4 << 20)) << mounts.Why();

  // The whole job's size, printed where there is room.
  Printer()->SetFileName((h.home / "measure.pdf").string());
  PrintLong("Measure");
  const auto size = fs::file_size(h.home / "measure.pdf");
  ASSERT_GT(size, 2 * 64 * 1024u) << "the job must not fit in what is left free";
  fs::remove(h.home / "measure.pdf");

  const fs::path old = docs / "t.pdf";
  Printer()->SetFileName(old.string());
  Printer()->SetTitle("Old");
  Printer()->BeginDoc();
  Printer()->Canvas()->TextOut(100, 100, "Old");
  Printer()->EndDoc();
  const std::string oldBytes = Read(old);
  ASSERT_EQ(Words(old.string()), "Old ");

  const std::string full = std::strerror(ENOSPC);
  struct Job {
    const char* what;
    std::string file;  // empty: the documents folder
  };
  const Job jobs[] = {{"over an old file", old.string()}, {"to the documents folder", ""}};
  // The disk fills at the start, early, half way, and on the job's last writes.
  for (const size_t leave : {size_t(0), size_t(64 * 1024), size_t(size / 2), size_t(size - 8 * 1024)}) {
    ASSERT_TRUE(fullfs::Fill(docs.string(), leave));
    const auto before = Entries(docs);
    for (const Job& job : jobs) {
      SCOPED_TRACE(std::string(job.what) + ", " + std::to_string(fullfs::Free(docs.string())) +
                   " bytes free");
      Printer()->OnSavedToFile = nullptr;
      Printer()->SetFileName(job.file);
      const std::string lastBefore = Printer()->LastFileName();
      try {
        PrintLong("Long");
        ADD_FAILURE() << "saved";
      } catch (const EPrinter& e) {
        const std::string name = job.file.empty() ? (docs / "Long.pdf").string() : job.file;
        EXPECT_EQ(e.Message(), "Cannot save file \"" + name + "\". " + full);
      }
      EXPECT_FALSE(NoticeShown());
      EXPECT_EQ(Printer()->LastFileName(), lastBefore);
      EXPECT_EQ(Read(old), oldBytes);
      EXPECT_EQ(Entries(docs), before);
    }
  }

  // Room again: the same jobs save whole files.
  fs::remove(docs / ".filler");
  Printer()->SetFileName(old.string());
  PrintLong("Long");
  ASSERT_EQ(pdftest::ReadPdf(old.string()).size(), 30u);
  EXPECT_NE(Words(old.string()).find("Page 30 line 60:"), std::string::npos);
  Printer()->SetFileName("");
  std::string saved;
  Printer()->OnSavedToFile = [&](TObject*, const AnsiString& name) { saved = name; };
  PrintLong("Long");
  EXPECT_EQ(saved, (docs / "Long.pdf").string());
  EXPECT_EQ(pdftest::ReadPdf(saved).size(), 30u);
}

}  // namespace

namespace {

// Printing to a PDF file in a folder that is read-only from the start, or
// that the system makes read-only while the job runs (a disk remounted so
// on an error): the printer's error with the reason, the old file byte for
// byte, and nobody told the job was saved.
TEST(GuiPrintFullDisk, AReadOnlyFolderRefusesTheJobWithTheReason) {
  NoPrinterHome h;  // goes after the mounts in it
  fullfs::PrivateMounts mounts;
  if (!mounts.Ok()) GTEST_SKIP() << mounts.Why();
  h.SetDocuments("$HOME/Papers");
  const fs::path docs = h.home / "Papers";
  fs::create_directories(docs);
  const fs::path old = docs / "t.pdf";
  Printer()->SetFileName(old.string());
  Printer()->SetTitle("Old");
  Printer()->BeginDoc();
  Printer()->Canvas()->TextOut(100, 100, "Old");
  Printer()->EndDoc();
  const std::string oldBytes = Read(old);
  const std::string lastBefore = Printer()->LastFileName();
  const std::string ro = std::strerror(EROFS);
  struct Job {
    const char* what;
    std::string file;  // empty: the documents folder
    bool duringJob;    // read-only only once the job has begun
    std::string expected;
  };
  const Job jobs[] = {
      {"over an old file", old.string(), false, "Cannot create file \"" + old.string() + "\". " + ro},
      {"to the documents folder", "", false,
       "Cannot create file \"" + (docs / "Long.pdf").string() + "\". " + ro},
      {"over an old file, read-only during the job", old.string(), true,
       "Cannot save file \"" + old.string() + "\". " + ro},
  };
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    fullfs::PrivateMounts inner;
    ASSERT_TRUE(inner.Ok()) << inner.Why();
    if (!job.duringJob) {
      ASSERT_TRUE(inner.ReadOnly(docs.string())) << inner.Why();
    }
    const auto before = Entries(docs);
    Printer()->OnSavedToFile = nullptr;
    Printer()->SetFileName(job.file);
    try {
      Printer()->SetTitle("Long");
      Printer()->BeginDoc();
      Printer()->Canvas()->TextOut(100, 100, "Long");
      if (job.duringJob) {
        ASSERT_TRUE(inner.ReadOnly(docs.string())) << inner.Why();
      }
      Printer()->EndDoc();
      ADD_FAILURE() << "saved";
    } catch (const EPrinter& e) {
      EXPECT_EQ(e.Message(), job.expected);
    } catch (const Exception& e) {
      ADD_FAILURE() << "not the printer's error: " << e.Message();
    }
    if (Printer()->Printing()) Printer()->Abort();
    EXPECT_FALSE(NoticeShown());
    EXPECT_EQ(Printer()->LastFileName(), lastBefore);
    EXPECT_EQ(Read(old), oldBytes);
    if (!job.duringJob) {
      EXPECT_EQ(Entries(docs), before);
    }
  }
}

}  // namespace
