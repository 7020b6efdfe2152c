#include "platform/office/excelserver.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/office/dispatch.h"
#include "platform/office/xlsxedit.h"
#include "platform/office/xlsxfile.h"

namespace office {

namespace {

const char* const kSource = "excel.application";
// What the values of one range read at once may cost: each cell counted
// with its own copy of its text, as whoever takes the values makes one.
constexpr uint64_t kMaxArrayBytes = uint64_t(1) << 30;

struct TBookState {
  TWorkbookData data;
  AnsiString path;  // empty until the workbook is saved or when it was added
  // The file whose package a save edits: the one the workbook was read from
  // or last saved to; empty for a workbook made here until it is saved.
  AnsiString package;
  bool closed = false;

  // A workbook of a file is saved as an edit of its package, so that what
  // the model does not hold (formatting, formulas, charts...) is kept.
  void SaveTo(const AnsiString& name) {
    if (package.empty()) {
      WriteXlsx(data, name, kSource);
      // Every sheet now stands in the file as it is, in the parts the writer
      // names by the sheets' places.
      for (size_t i = 0; i < data.Sheets.size(); ++i) {
        data.Sheets[i]->Part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        data.Sheets[i]->SavedName = data.Sheets[i]->Name;
        data.Sheets[i]->Written.clear();
      }
    } else {
      EditXlsx(data, package, name, kSource);
    }
    package = name;
  }

  void CheckOpen() const {
    if (closed) Fail(kSource, "The workbook has been closed");
  }
};

struct TAppState {
  std::vector<std::shared_ptr<TBookState>> books;
  void Forget(const std::shared_ptr<TBookState>& book) {
    book->closed = true;
    books.erase(std::remove(books.begin(), books.end(), book), books.end());
  }
};

// ---- A1 notation

AnsiString ColumnLetters(int col) {
  AnsiString letters;
  for (int c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  return letters;
}

AnsiString AbsoluteCell(int row, int col) {
  return "$" + ColumnLetters(col) + "$" + IntToStr(row);
}

// One cell, with or without "$" marks; false when the text is none.
bool ParseCell(std::string_view s, int& row, int& col) {
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  int c = 0;
  const size_t letters = i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])) && c <= kXlsxMaxCols)
    c = c * 26 + (std::toupper(static_cast<unsigned char>(s[i++])) - 'A' + 1);
  if (i == letters) return false;
  if (i < s.size() && s[i] == '$') ++i;
  int r = 0;
  auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), r);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  if (c < 1 || c > kXlsxMaxCols || r < 1 || r > kXlsxMaxRows) return false;
  row = r;
  col = c;
  return true;
}

struct TArea {
  int top, left, bottom, right;
};

TArea ParseArea(const AnsiString& text) {
  const size_t colon = text.find(':');
  const std::string_view all(text);
  int r1, c1, r2, c2;
  if (!ParseCell(all.substr(0, colon), r1, c1) ||
      !(colon == AnsiString::npos ? (r2 = r1, c2 = c1, true) : ParseCell(all.substr(colon + 1), r2, c2)))
    Fail(kSource, "Method 'Range' failed: \"" + text + "\" is no cell or range reference");
  return {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

// ---- cell values

// The decimal point of the numbers' texts (Variant's AsString), which is the
// locale's.
char DecimalPoint() {
  const AnsiString half = Variant(0.5).AsString();
  return half.size() == 3 ? half[1] : '.';
}

// A text that reads exactly as its number is written back, in the form the
// texts of numbers have here ("3,5" under a comma locale, as a loaded
// number shows), becomes that number; any other text is kept as it stands,
// so that no text changes on its way through the sheet.
Variant CellFromText(const AnsiString& text) {
  AnsiString c = text;
  const char point = DecimalPoint();
  if (point != '.') {
    if (c.find('.') != AnsiString::npos) return Variant(text);
    std::replace(c.begin(), c.end(), point, '.');
  }
  double number;
  auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), number);
  if (!c.empty() && ec == std::errc() && p == c.data() + c.size() && std::isfinite(number) &&
      Variant(number).AsString() == text)
    return Variant(number);
  return Variant(AnsiToUtf8(text));
}

// Texts of the model are UTF-8; callers speak the code page. A text in
// ASCII reads alike in both; a text held by many cells is converted once
// and stays shared by them.
class TToCaller {
 public:
  Variant operator()(const Variant& v) {
    if (v.VarType() != varString) return v;
    const AnsiString& text = v.TextRef();
    if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
      return v;
    auto [it, fresh] = converted_.try_emplace(&text);
    if (fresh) it->second = Variant(Utf8ToAnsi(text));
    return it->second;
  }

 private:
  std::map<const AnsiString*, Variant> converted_;
};

Variant ToCaller(const Variant& v) {
  return TToCaller()(v);
}

void StoreCell(TSheetData& sheet, int row, int col, const Variant& v) {
  Variant value;
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      break;
    case varString:
      if (!v.AsString().empty()) value = CellFromText(v.AsString());
      break;
    case varBoolean:
    case varInteger:
    case varInt64:
    case varDouble:
    case varDate:
    case varError:
      value = v;
      break;
    default:
      Fail(kSource, "A cell cannot hold an object or an array");
  }
  if (value.IsEmpty())
    sheet.Cells.erase({row, col});
  else
    sheet.Cells[{row, col}] = value;
}

// ---- objects

class TRange : public IDispatchObject {
 public:
  TRange(std::shared_ptr<TBookState> book, std::shared_ptr<TSheetData> sheet, TArea area)
      : book_(std::move(book)), sheet_(std::move(sheet)), area_(area) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind Kind, const TOleArgs& Args) override {
    book_->CheckOpen();
    TCallArgs args(Args);
    if (IsMember(Member, "Address")) {
      AnsiString address = AbsoluteCell(area_.top, area_.left);
      if (area_.bottom != area_.top || area_.right != area_.left)
        address += ":" + AbsoluteCell(area_.bottom, area_.right);
      return Variant(address);
    }
    if (IsMember(Member, "Value")) {
      // Values are put without reading the sheet: a small edit of a large
      // sheet costs what is put, and its save streams the rest.
      if (Kind == DISPATCH_PROPERTYPUT) {
        Put(args.PutValue());
        return Variant();
      }
      sheet_->Load();
      return Get();
    }
    RaiseUnknownName(Member);
  }

 private:
  Variant Cell(int row, int col) const {
    auto it = sheet_->Cells.find({row, col});
    return it == sheet_->Cells.end() ? Variant() : ToCaller(it->second);
  }

  AnsiString Address() const {
    return AbsoluteCell(area_.top, area_.left) + ":" + AbsoluteCell(area_.bottom, area_.right);
  }

  // The cells that hold something, row by row: a sparse sheet with a wide
  // used range costs its cells, not its area.
  template <class F>
  void ForEachHeld(F&& visit) const {
    auto it = sheet_->Cells.lower_bound({area_.top, area_.left});
    for (; it != sheet_->Cells.end() && it->first.first <= area_.bottom; ++it) {
      const auto [row, col] = it->first;
      if (col >= area_.left && col <= area_.right) visit(row, col, it->second);
    }
  }

  Variant Get() const {
    if (area_.top == area_.bottom && area_.left == area_.right) return Cell(area_.top, area_.left);
    const int rows = area_.bottom - area_.top + 1, cols = area_.right - area_.left + 1;
    const int64_t area = int64_t(rows) * cols;
    if (area > INT32_MAX) Fail(kSource, "The range " + Address() + " has too many cells to be read at once");
    uint64_t held = 0, bytes = 0;
    ForEachHeld([&](int, int, const Variant& v) {
      ++held;
      bytes += kXlsxCellCost + v.TextRef().size();
    });
    if (bytes > kMaxArrayBytes)
      Fail(kSource, "The values of the range " + Address() + " would take more than " +
                        IntToStr(int64_t(kMaxArrayBytes >> 20)) + " MiB of memory to be read at once");
    // An array of every element only where most of the area is held.
    Variant values = area > (int64_t(1) << 16) && uint64_t(area) > 4 * held
                         ? Variant::SparseArray2D(1, rows, 1, cols)
                         : Variant::Array2D(1, rows, 1, cols);
    TToCaller toCaller;
    ForEachHeld([&](int row, int col, const Variant& v) {
      values.SetElement(row - area_.top + 1, col - area_.left + 1, toCaller(v));
    });
    return values;
  }

  // An array fills the range from its first element on, as far as both
  // reach; a single value fills every cell.
  void Put(const Variant& v) {
    if (!v.IsArray()) {
      Record({area_.top, area_.left, area_.bottom, area_.right});
      if (v.IsEmpty() || v.IsNull() || (v.VarType() == varString && v.AsString().empty())) {
        std::vector<std::pair<int, int>> held;
        ForEachHeld([&](int row, int col, const Variant&) { held.emplace_back(row, col); });
        for (const auto& [row, col] : held) sheet_->Cells.erase({row, col});
        return;
      }
      if (uint64_t(area_.bottom - area_.top + 1) * uint64_t(area_.right - area_.left + 1) * kXlsxCellCost >
          kXlsxMaxBookBytes)
        Fail(kSource, "The range " + Address() + " has too many cells to be written at once");
      for (int r = area_.top; r <= area_.bottom; ++r)
        for (int c = area_.left; c <= area_.right; ++c) StoreCell(*sheet_, r, c, v);
      return;
    }
    const int rows = std::min(area_.bottom - area_.top, v.HighBound(1) - v.LowBound(1)) + 1;
    const int cols = std::min(area_.right - area_.left, v.HighBound(2) - v.LowBound(2)) + 1;
    if (rows > 0 && cols > 0) Record({area_.top, area_.left, area_.top + rows - 1, area_.left + cols - 1});
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        StoreCell(*sheet_, area_.top + r, area_.left + c, v.Element(v.LowBound(1) + r, v.LowBound(2) + c));
  }

  void Record(const TCellArea& area) {
    sheet_->Written.push_back(area);
    if (sheet_->Source) sheet_->PutUnread.push_back(area);
  }

  std::shared_ptr<TBookState> book_;
  std::shared_ptr<TSheetData> sheet_;
  TArea area_;
};

// Characters of a UTF-8 text as the format counts them (UTF-16 units).
size_t NameLength(const AnsiString& utf8) {
  size_t n = 0;
  for (unsigned char ch : utf8) {
    if ((ch & 0xC0) != 0x80) ++n;
    if (ch >= 0xF0) ++n;  // a character beyond the first plane takes two units
  }
  return n;
}

// Excel's rules for sheet names: 1 to 31 characters, none of : \ / ? * [ ],
// no apostrophe at either end, and no other sheet of the workbook with the
// same name in any case. The name is UTF-8.
void CheckSheetName(const TWorkbookData& book, const TSheetData* self, const AnsiString& name) {
  if (name.empty() || NameLength(name) > 31 || name.find_first_of(":\\/?*[]") != AnsiString::npos ||
      name.front() == '\'' || name.back() == '\'')
    Fail(kSource,
         "Invalid sheet name \"" + Utf8ToAnsi(name) +
             "\": it must have 1 to 31 characters, none of : \\ / ? * [ ], and no apostrophe at either end");
  for (const auto& s : book.Sheets)
    if (s.get() != self && SameTextUtf8(s->Name, name))
      Fail(kSource, "A sheet named \"" + Utf8ToAnsi(name) + "\" already exists");
}

class TSheet : public IDispatchObject {
 public:
  TSheet(std::shared_ptr<TBookState> book, std::shared_ptr<TSheetData> sheet)
      : book_(std::move(book)), sheet_(std::move(sheet)) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind Kind, const TOleArgs& Args) override {
    book_->CheckOpen();
    TCallArgs args(Args);
    if (IsMember(Member, "Name")) {
      if (Kind == DISPATCH_PROPERTYPUT) {
        const AnsiString name = AnsiToUtf8(args.PutValue().AsString());
        CheckSheetName(book_->data, sheet_.get(), name);
        sheet_->Name = name;
        return Variant();
      }
      return Variant(Utf8ToAnsi(sheet_->Name));
    }
    if (IsMember(Member, "UsedRange")) {
      sheet_->Load();
      return NewObject<TRange>(book_, sheet_, UsedArea());
    }
    if (IsMember(Member, "Range"))
      return NewObject<TRange>(book_, sheet_, ParseArea(args.Need(0, "Cell1").AsString()));
    RaiseUnknownName(Member);
  }

 private:
  // The smallest area holding every cell with a value; A1 for an empty sheet.
  TArea UsedArea() const {
    if (sheet_->Cells.empty()) return {1, 1, 1, 1};
    TArea a{sheet_->Cells.begin()->first.first, kXlsxMaxCols, sheet_->Cells.rbegin()->first.first, 1};
    for (const auto& [at, v] : sheet_->Cells) {
      a.left = std::min(a.left, at.second);
      a.right = std::max(a.right, at.second);
    }
    return a;
  }

  std::shared_ptr<TBookState> book_;
  std::shared_ptr<TSheetData> sheet_;
};

Variant SheetObject(const std::shared_ptr<TBookState>& book, size_t index) {
  return NewObject<TSheet>(book, book->data.Sheets[index]);
}

// One sheet by its index from 1 or by its name: the sheet of exactly that
// name, else the one sheet whose name it is in another case. Letters whose
// upper cases are one ("kil" and the Turkish "k\u0131l") may give two sheets
// that fit: an error naming them, not a guess.
Variant SheetItem(const std::shared_ptr<TBookState>& book, const Variant& key) {
  const auto& sheets = book->data.Sheets;
  if (key.VarType() == varString) {
    const AnsiString name = AnsiToUtf8(key.AsString());
    for (size_t i = 0; i < sheets.size(); ++i)
      if (sheets[i]->Name == name) return SheetObject(book, i);
    std::vector<size_t> fit;
    for (size_t i = 0; i < sheets.size(); ++i)
      if (SameTextUtf8(sheets[i]->Name, name)) fit.push_back(i);
    if (fit.size() == 1) return SheetObject(book, fit.front());
    if (fit.size() > 1) {
      AnsiString names;
      for (size_t i : fit) names += (names.empty() ? "" : ", ") + Utf8ToAnsi(sheets[i]->Name);
      Fail(kSource, "The name " + key.AsString() + " fits more than one sheet: " + names);
    }
  } else {
    const int i = key.AsInteger();
    if (i >= 1 && size_t(i) <= sheets.size()) return SheetObject(book, size_t(i - 1));
  }
  Fail(kSource, "Subscript out of range: no sheet " + key.AsString());
}

class TSheets : public IDispatchObject {
 public:
  explicit TSheets(std::shared_ptr<TBookState> book) : book_(std::move(book)) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs& Args) override {
    book_->CheckOpen();
    TCallArgs args(Args);
    if (IsMember(Member, "Count")) return Variant(static_cast<int>(book_->data.Sheets.size()));
    if (IsMember(Member, "Item")) return SheetItem(book_, args.Need(0, "Index"));
    if (IsMember(Member, "Add")) return Add();
    RaiseUnknownName(Member);
  }

 private:
  // A new sheet goes before the active one and becomes the active one. In a
  // workbook of a file it goes after the last one and the active sheet
  // stays: the other sheets keep their places, which the file's names and
  // views refer to, and their parts stay as they are.
  Variant Add() {
    TWorkbookData& book = book_->data;
    auto sheet = std::make_shared<TSheetData>();
    for (size_t n = book.Sheets.size() + 1;; ++n) {
      sheet->Name = "Sheet" + IntToStr(int64_t(n));
      if (std::none_of(book.Sheets.begin(), book.Sheets.end(),
                       [&](const auto& s) { return SameTextUtf8(s->Name, sheet->Name); }))
        break;
    }
    if (!book_->package.empty()) {
      book.Sheets.push_back(sheet);
      return SheetObject(book_, book.Sheets.size() - 1);
    }
    const size_t at = book.Sheets.empty() ? 0 : book.ActiveSheet;
    book.Sheets.insert(book.Sheets.begin() + static_cast<std::ptrdiff_t>(at), sheet);
    book.ActiveSheet = at;
    return SheetObject(book_, at);
  }

  std::shared_ptr<TBookState> book_;
};

class TWorkbook : public IDispatchObject {
 public:
  TWorkbook(std::shared_ptr<TAppState> app, std::shared_ptr<TBookState> book)
      : app_(std::move(app)), book_(std::move(book)) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs& Args) override {
    book_->CheckOpen();
    TCallArgs args(Args);
    if (IsMember(Member, "ActiveSheet")) {
      if (book_->data.Sheets.empty()) return Variant();
      return SheetObject(book_, book_->data.ActiveSheet);
    }
    if (IsMember(Member, "Sheets") || IsMember(Member, "WorkSheets")) {
      if (const Variant* key = args.Find(0, "Index")) return SheetItem(book_, *key);
      return NewObject<TSheets>(book_);
    }
    if (IsMember(Member, "SaveAs")) {
      const AnsiString name = args.Need(0, "Filename").AsString();
      book_->SaveTo(name);
      book_->path = name;
      return Variant();
    }
    if (IsMember(Member, "Save")) {
      Save();
      return Variant();
    }
    if (IsMember(Member, "Close")) {
      const Variant* save = args.Find(0, "SaveChanges");
      if (save && save->AsBoolean()) Save();
      app_->Forget(book_);
      return Variant();
    }
    RaiseUnknownName(Member);
  }

 private:
  void Save() {
    if (book_->path.empty()) Fail(kSource, "The workbook has no file yet; save it with SaveAs");
    book_->SaveTo(book_->path);
  }

  std::shared_ptr<TAppState> app_;
  std::shared_ptr<TBookState> book_;
};

class TWorkbooks : public IDispatchObject {
 public:
  explicit TWorkbooks(std::shared_ptr<TAppState> app) : app_(std::move(app)) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs& Args) override {
    TCallArgs args(Args);
    if (IsMember(Member, "Count")) return Variant(static_cast<int>(app_->books.size()));
    if (IsMember(Member, "Open")) {
      auto book = std::make_shared<TBookState>();
      book->path = args.Need(0, "Filename").AsString();
      book->data = ReadXlsx(book->path, kSource);
      book->package = book->path;
      return Keep(book);
    }
    if (IsMember(Member, "Add")) return Keep(std::make_shared<TBookState>());
    RaiseUnknownName(Member);
  }

 private:
  Variant Keep(const std::shared_ptr<TBookState>& book) {
    app_->books.push_back(book);
    return NewObject<TWorkbook>(app_, book);
  }

  std::shared_ptr<TAppState> app_;
};

class TApplication : public IDispatchObject {
 public:
  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs&) override {
    if (IsMember(Member, "WorkBooks")) return NewObject<TWorkbooks>(app_);
    // There is nobody to ask whether to keep changes: what was not saved is
    // dropped, as it is when the changes are declined.
    if (IsMember(Member, "Quit")) {
      while (!app_->books.empty()) app_->Forget(app_->books.back());
      return Variant();
    }
    RaiseUnknownName(Member);
  }

 private:
  std::shared_ptr<TAppState> app_ = std::make_shared<TAppState>();
};

}  // namespace

std::shared_ptr<IDispatchObject> NewExcelApplication() {
  return std::make_shared<TApplication>();
}

}  // namespace office
