// Fuzzing harness of the workbook reader and the package editor: the
// spreadsheet server opens the input as a workbook file and reads every
// sheet's used range, each value as its text, as the grid's load does; then
// puts a few values into the first sheet and saves the workbook as an edit
// of its package. When that save reports success, every sheet of the saved
// file must read as before but for the cells put, which must read as put;
// anything else stops the harness as a finding.
//
// An input is either a whole archive ("PK" first), so that the package
// layer meets damaged archives, or the parts of a workbook as text, each
// after a line "@@ <part name>", made into an archive here (stored, with
// sizes and checksums right), so that mutations reach the XML readers.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz.h"
#include "platform/core/comobj.h"
#include "platform/office/excelserver.h"
#include "tests/platform/xlsxbuild.h"

namespace {

const std::string& InputFile() {
  static const std::string file = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "xlsxfuzz.XXXXXX").string();
    const std::string dir = mkdtemp(templ.data());
    return dir + "/input.xlsx";
  }();
  return file;
}

void RemoveInputFolder() {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(InputFile()).parent_path(), ec);
}

// "@@ name" lines split the text into parts.
std::string PackageOf(std::string_view text) {
  std::vector<xlsxbuild::Part> parts;
  size_t at = text.find("@@ ");
  while (at != std::string_view::npos) {
    const size_t nameEnd = text.find('\n', at);
    if (nameEnd == std::string_view::npos) break;
    const std::string name(text.substr(at + 3, nameEnd - at - 3));
    // The next part begins at the line break that ends this part's name
    // when this part has no content.
    const size_t next = text.find("\n@@ ", nameEnd);
    const size_t end = next == std::string_view::npos ? text.size() : next;
    const std::string_view body =
        end > nameEnd ? text.substr(nameEnd + 1, end - nameEnd - 1) : std::string_view();
    xlsxbuild::Part part = xlsxbuild::Text(name, std::string(body));
    part.stored = true;
    parts.push_back(std::move(part));
    at = next == std::string_view::npos ? next : next + 1;
  }
  return xlsxbuild::Zip(parts);
}

std::string TextOf(const std::vector<xlsxbuild::Part>& parts) {
  std::string text;
  for (const xlsxbuild::Part& p : parts) {
    text += "@@ " + p.name + "\n";
    p.produce([&](std::string_view piece) { text.append(piece); });
    text += "\n";
  }
  return text;
}

std::string SavedFile() {
  return (std::filesystem::path(InputFile()).parent_path() / "saved.xlsx").string();
}

// Every sheet's cells as "row,col" -> kind and text, by the sheet's place; a
// sheet that cannot be read has no entry.
using TCells = std::map<std::pair<int, int>, std::string>;
std::map<int, TCells> ReadAll(const Variant& book) {
  std::map<int, TCells> all;
  const int count = book.Get("Sheets").Get("Count").AsInteger();
  for (int i = 1; i <= count && i <= 8; ++i) {
    try {
      Variant sheet = book.Get("Sheets", {Variant(i)});
      const AnsiString address = sheet.Get("UsedRange").Get("Address").AsString();
      const Variant values = sheet.Get("Range", {Variant(address)}).Get("Value");
      // "$B$2:$D$5" or "$B$2": the first cell's row and column.
      int top = 0, left = 0;
      size_t at = 1;
      while (at < address.size() && address[at] != '$') left = left * 26 + (address[at++] - 'A' + 1);
      for (++at; at < address.size() && address[at] != ':'; ++at) top = top * 10 + (address[at] - '0');
      TCells cells;
      auto take = [&](int r, int c, const Variant& v) {
        if (v.IsEmpty()) return;
        cells[{top + r - 1, left + c - 1}] = std::to_string(int(v.VarType())) + ":" +
                                             (v.VarType() == varError ? AnsiString("error") : v.AsString());
      };
      if (values.IsArray())
        values.ForEachElement(take);
      else
        take(1, 1, values);
      all[i] = std::move(cells);
    } catch (const EOleError&) {
    }
  }
  return all;
}

// The values put into B2:C3 of the first sheet, and how they read.
const std::map<std::pair<int, int>, std::string>& PutCells() {
  static const std::map<std::pair<int, int>, std::string> cells = {
      {{2, 2}, std::to_string(int(varString)) + ":fz"},
      {{2, 3}, std::to_string(int(varDouble)) + ":" + Variant(7.5).AsString()},
      {{3, 3}, std::to_string(int(varBoolean)) + ":" + Variant(true).AsString()}};
  return cells;
}

// Saves an edit of the workbook; when the save succeeds, what the saved file
// reads must be what the input reads with the cells put.
void EditWorkbook(const std::string& file) {
  std::map<int, TCells> before;
  {
    Variant app(office::NewExcelApplication());
    try {
      Variant book = app.Get("WorkBooks").Get("Open", {Variant(AnsiString(file))});
      before = ReadAll(book);
    } catch (const EOleError&) {
      app.Get("Quit");
      return;
    }
    app.Get("Quit");
  }
  Variant app(office::NewExcelApplication());
  bool saved = false;
  try {
    Variant book = app.Get("WorkBooks").Get("Open", {Variant(AnsiString(file))});
    if (book.Get("Sheets").Get("Count").AsInteger() < 1) {
      app.Get("Quit");
      return;
    }
    Variant values = Variant::Array2D(0, 1, 0, 1);
    values.SetElement(0, 0, Variant("fz"));
    values.SetElement(0, 1, Variant(7.5));
    values.SetElement(1, 1, Variant(true));
    book.Get("Sheets", {Variant(1)}).Get("Range", {Variant("B2:C3")}).Put("Value", values);
    std::filesystem::remove(SavedFile());
    book.Get("SaveAs", {Variant(AnsiString(SavedFile()))});
    saved = true;
  } catch (const EOleError&) {
  }
  app.Get("Quit");
  if (!saved) return;

  Variant check(office::NewExcelApplication());
  std::map<int, TCells> after;
  try {
    after = ReadAll(check.Get("WorkBooks").Get("Open", {Variant(AnsiString(SavedFile()))}));
  } catch (const EOleError& e) {
    std::fprintf(stderr, "a saved workbook does not open: %s\n", e.Message().c_str());
    std::abort();
  }
  check.Get("Quit");
  for (auto& [index, cells] : before) {
    if (index == 1) {
      for (int r = 2; r <= 3; ++r)
        for (int c = 2; c <= 3; ++c) cells.erase({r, c});
      for (const auto& [at, text] : PutCells()) cells[at] = text;
    }
    auto other = after.find(index);
    if (other == after.end() || other->second != cells) {
      std::fprintf(stderr, "sheet %d of a saved workbook does not read as it did with the cells put\n",
                   index);
      std::abort();
    }
  }
}

void ReadWorkbook(const std::string& file) {
  Variant app(office::NewExcelApplication());
  try {
    Variant book = app.Get("WorkBooks").Get("Open", {Variant(AnsiString(file))});
    const int count = book.Get("Sheets").Get("Count").AsInteger();
    for (int i = 1; i <= count && i <= 8; ++i) {
      Variant sheet = book.Get("Sheets", {Variant(i)});
      sheet.Get("Name");
      try {
        const Variant values = sheet.Get("Range", {sheet.Get("UsedRange").Get("Address")}).Get("Value");
        if (values.IsArray())
          values.ForEachElement([](int, int, const Variant& v) {
            if (v.VarType() != varError) v.AsString();
          });
        else if (values.VarType() != varError)
          values.AsString();
      } catch (const EOleError&) {
        // A sheet that cannot be read is refused with a message; the others still read.
      }
    }
  } catch (const EOleError&) {
  }
  app.Get("Quit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string bytes = input.substr(0, 2) == "PK" ? std::string(input) : PackageOf(input);
  {
    FILE* f = std::fopen(InputFile().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ReadWorkbook(InputFile());
  EditWorkbook(InputFile());
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InputFile();
  std::atexit(RemoveInputFolder);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  using xlsxbuild::Book;
  using xlsxbuild::Cell;
  std::vector<Book> books;
  books.push_back({"<row r=\"1\">" + Cell("A1", "1") + Cell("B1", "2.5") + Cell("C1", "1", " t=\"b\"") +
                   Cell("D1", "#N/A", " t=\"e\"") + "</row><row r=\"3\">" + Cell("B3", "-7") + "</row>"});
  Book shared{"<row r=\"2\">" + Cell("B2", "0", " t=\"s\"") + Cell("C2", "1", " t=\"s\"") +
              "<c r=\"D2\" t=\"inlineStr\"><is><t>in_x000D_line</t></is></c>"
              "<c r=\"E2\" t=\"str\"><f>A1</f><v>formula text</v></c></row>"};
  shared.shared = {"shared", "r\xC3\xA9sum\xC3\xA9 _x0041_"};
  books.push_back(shared);
  Book dates{"<row r=\"1\">" + Cell("A1", "45356.5", " s=\"1\"") + Cell("B1", "0.75", " s=\"2\"") +
             Cell("C1", "60", " s=\"1\"") + "<c r=\"D1\" t=\"d\"><v>2024-03-05T10:20:30</v></c></row>"};
  dates.styles = true;
  books.push_back(dates);
  dates.date1904 = true;
  books.push_back(dates);
  Book entries{"<row>" + std::string("<c><v>1</v></c><c><v>2</v></c>") + "</row>"};
  entries.sheetEntries = 3;
  books.push_back(entries);
  // Forms the package editor must keep: a formula filled down as a shared
  // one, an array formula, a protected sheet.
  books.push_back(
      {"<row r=\"1\">" + Cell("A1", "1") +
       "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C4\" si=\"0\">A1*2+$A$1+SUM(A$1:A1)</f><v>2</v></c>"
       "<c r=\"D1\"><f t=\"array\" ref=\"D1:D2\">A1:A2*2</f><v>2</v></c></row>"
       "<row r=\"2\"><c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>4</v></c><c r=\"D2\"><v>4</v></c></row>"
       "<row r=\"4\"><c r=\"C4\"><f t=\"shared\" si=\"0\"/><v>8</v></c></row>"});
  Book locked{"<row r=\"3\">" + Cell("B3", "1") + "</row>"};
  locked.sheetBody = [](const xlsxbuild::Sink& out) {
    out(std::string("<worksheet xmlns=\"") + xlsxbuild::kMain + "\"><sheetData><row r=\"2\">" +
        Cell("C2", "5") + "</row></sheetData><sheetProtection sheet=\"1\"/></worksheet>");
  };
  books.push_back(locked);
  std::vector<std::string> seeds;
  for (const Book& b : books) {
    seeds.push_back(TextOf(xlsxbuild::BookParts(b)));
    seeds.push_back(xlsxbuild::Zip(xlsxbuild::BookParts(b)));
  }
  return seeds;
}

std::vector<std::string> FuzzTokens() {
  return {"<row r=\"",
          "<c r=\"",
          "\" t=\"s\"",
          "\" t=\"inlineStr\"",
          "\" t=\"str\"",
          "\" t=\"d\"",
          " s=\"1\"",
          "<v>",
          "</v>",
          "<is><t>",
          "</t></is>",
          "<si><t>",
          "</t></si>",
          "<rPh><t>",
          "</t></rPh>",
          "_x0041_",
          "_x005F_",
          "1048576",
          "XFD",
          "AF1048576",
          "2958466",
          "60",
          "<sheet name=\"",
          "r:id=\"rId1\"",
          "state=\"hidden\"",
          "date1904=\"1\"",
          "<numFmt numFmtId=\"164\" formatCode=\"yyyy\"/>",
          "<xf numFmtId=\"14\"/>",
          "<a>",
          "</a>",
          "&amp;",
          "&#x10FFFF;",
          "Target=\"",
          "../",
          "<f t=\"shared\" si=\"0\"/>",
          "<f t=\"array\" ref=\"",
          "<sheetProtection sheet=\"1\"/>",
          "<!DOCTYPE x [<!ENTITY e \"<row/>\">]>",
          "&e;"};
}
