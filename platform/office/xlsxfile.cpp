#include "platform/office/xlsxfile.h"

#include <expat.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/core/codepage.h"
#include "platform/office/atomicsave.h"
#include "platform/office/dispatch.h"
#include "platform/office/xlsxedit.h"
#include "platform/office/xlsxpackage.h"

namespace office {

namespace {

// ---- error values

struct ErrorName {
  const char* text;
  uint32_t code;
};
constexpr ErrorName kErrors[] = {{"#NULL!", 2000}, {"#DIV/0!", 2007}, {"#VALUE!", 2015}, {"#REF!", 2023},
                                 {"#NAME?", 2029}, {"#NUM!", 2036},   {"#N/A", 2042}};
constexpr uint32_t kErrorBase = 0x800A0000u;

// ---- XML events by local name

std::string_view LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

const char* Attr(const char** attrs, std::string_view local) {
  for (; *attrs; attrs += 2)
    if (LocalName(attrs[0]) == local) return attrs[1];
  return nullptr;
}

// A whole-number attribute; the fallback when it is missing or no number.
int AttrInt(const char** attrs, std::string_view local, int fallback) {
  const char* text = Attr(attrs, local);
  if (!text) return fallback;
  int v = 0;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, v);
  return ec == std::errc() && p == end ? v : fallback;
}

class THandler {
 public:
  virtual ~THandler() = default;
  virtual void Start(std::string_view name, const char** attrs) = 0;
  virtual void End(std::string_view) {}
  virtual void Text(std::string_view) {}
};

// Parses one part with a handler. An exception that a handler raises stops
// the parser and goes on to the caller unchanged; so does nesting deeper
// than any part of a workbook has.
bool ParsePart(TPackage& package, const AnsiString& part, THandler& handler) {
  struct Context {
    THandler* handler;
    XML_Parser parser;
    TPackage* package;
    const AnsiString* part;
    int depth;
    std::exception_ptr failure;
    void Stop() {
      failure = std::current_exception();
      XML_StopParser(parser, XML_FALSE);
    }
  };
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) throw std::bad_alloc();
  Context ctx{&handler, parser, &package, &part, 0, nullptr};
  XML_SetUserData(parser, &ctx);
  XML_SetElementHandler(
      parser,
      [](void* data, const char* name, const char** attrs) {
        auto* c = static_cast<Context*>(data);
        try {
          if (++c->depth > kXlsxMaxDepth)
            c->package->Damaged(*c->part, "elements nested more than " + IntToStr(kXlsxMaxDepth) + " deep");
          c->handler->Start(LocalName(name), attrs);
        } catch (...) {
          c->Stop();
        }
      },
      [](void* data, const char* name) {
        auto* c = static_cast<Context*>(data);
        --c->depth;
        try {
          c->handler->End(LocalName(name));
        } catch (...) {
          c->Stop();
        }
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const char* s, int len) {
    auto* c = static_cast<Context*>(data);
    try {
      c->handler->Text(std::string_view(s, static_cast<size_t>(len)));
    } catch (...) {
      c->Stop();
    }
  });
  bool found;
  try {
    found = package.Parse(part, parser, ctx.failure);
  } catch (...) {
    XML_ParserFree(parser);
    throw;
  }
  XML_ParserFree(parser);
  return found;
}

// ---- part names

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct TRelation {
  AnsiString Type, Target;
};

std::map<AnsiString, TRelation> ReadRelations(TPackage& package, const AnsiString& part) {
  struct H : THandler {
    TPackage& package;
    std::map<AnsiString, TRelation> rels;
    explicit H(TPackage& p) : package(p) {}
    void Start(std::string_view name, const char** attrs) override {
      if (name != "Relationship") return;
      const char* id = Attr(attrs, "Id");
      const char* type = Attr(attrs, "Type");
      const char* target = Attr(attrs, "Target");
      const char* mode = Attr(attrs, "TargetMode");
      if (id && type && target && !(mode && std::strcmp(mode, "External") == 0)) {
        package.Charge(std::strlen(id) + std::strlen(type) + std::strlen(target) + 160, "its relationships");
        rels[id] = {type, target};
      }
    }
  } h(package);
  ParsePart(package, RelsOf(part), h);
  return std::move(h.rels);
}

// ---- texts

// Strings of the format escape characters that XML cannot carry as
// "_xHHHH_"; "_x005F_" escapes a literal underscore before such a form, and
// a character beyond the first plane may come as two escaped halves.
std::string Unescape(const std::string& s) {
  if (s.find("_x") == std::string::npos && s.find("_X") == std::string::npos) return s;
  auto code = [&](size_t i, unsigned& value) {
    if (s[i] != '_' || i + 6 >= s.size() || (s[i + 1] != 'x' && s[i + 1] != 'X') || s[i + 6] != '_')
      return false;
    auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, value, 16);
    return ec == std::errc() && p == s.data() + i + 6;
  };
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned value = 0, low = 0;
    if (!code(i, value)) {
      out += s[i++];
      continue;
    }
    i += 7;
    if (value >= 0xD800 && value < 0xDC00 && i < s.size() && code(i, low) && low >= 0xDC00 && low < 0xE000) {
      value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
      i += 7;
    } else if (value >= 0xD800 && value < 0xE000) {
      value = 0xFFFD;  // half of a pair alone is no character
    }
    AppendUtf8(out, static_cast<char32_t>(value));
  }
  return out;
}

AnsiString FromXml(const std::string& utf8) {
  return Unescape(utf8);
}

// What the raw text of a cell may grow to while it is read: the longest
// text a cell holds, each character written as an escape ("_x0041_").
constexpr size_t kMaxRawText = 7 * kXlsxMaxText;

size_t CharacterCount(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
  return n;
}

// A text read from a part, as the cell holds it; false when it is longer
// than a cell holds.
bool CellText(const std::string& raw, bool overflowed, AnsiString& text) {
  if (overflowed) return false;
  const std::string utf8 = Unescape(raw);
  if (CharacterCount(utf8) > kXlsxMaxText) return false;
  text = utf8;
  return true;
}

// Appends a piece of text read to what is kept of it, up to kMaxRawText;
// false once it went past.
bool AppendBounded(std::string& text, std::string_view piece) {
  if (text.size() + piece.size() > kMaxRawText) return false;
  text.append(piece);
  return true;
}

// ---- number formats: which ones show dates

bool IsDateFormatCode(const std::string& code) {
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char ch = code[i];
    if (quoted) {
      if (ch == '"') quoted = false;
      continue;
    }
    if (ch == '"')
      quoted = true;
    else if (ch == '\\' || ch == '_' || ch == '*')
      ++i;  // the next character is literal or padding
    else if (ch == '[') {
      // Colours, conditions and locales; only elapsed time ([h], [mm], [ss]) counts.
      const size_t close = code.find(']', i);
      if (close == std::string::npos) return false;
      const std::string inner = code.substr(i + 1, close - i - 1);
      if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string::npos) return true;
      i = close;
    } else if (std::strchr("dDmMyYhHsS", ch)) {
      return true;
    } else if (ch == ';') {
      return false;  // the first section decides
    }
  }
  return false;
}

// Whether a date format shows a time alone (hours, minutes, seconds, no
// day, month or year): "m" counts as minutes where hours or seconds show.
bool IsTimeFormatCode(const std::string& code) {
  bool quoted = false, time = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char ch = code[i];
    if (quoted) {
      if (ch == '"') quoted = false;
      continue;
    }
    if (ch == '"') {
      quoted = true;
    } else if (ch == '\\' || ch == '_' || ch == '*') {
      ++i;
    } else if (ch == '[') {
      const size_t close = code.find(']', i);
      if (close == std::string::npos) break;
      const std::string inner = code.substr(i + 1, close - i - 1);
      if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string::npos) time = true;
      i = close;
    } else if (std::strchr("dDyY", ch)) {
      return false;
    } else if (std::strchr("hHsS", ch)) {
      time = true;
    } else if (ch == ';') {
      break;
    }
  }
  return time;
}

bool IsBuiltinTimeFormat(int id) {
  return (id >= 18 && id <= 21) || (id >= 45 && id <= 47);
}

bool IsBuiltinDateFormat(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool ParseDouble(std::string_view s, double& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

// A serial day number as a cell's value. The 1900 date system counts a
// 29 February 1900 that never was (serial 60), so the days before it are
// one off against TDateTime, and that day is given as the text a reader
// sees; serials below 1 are a time of no day (in the 1904 system, whose
// serial 0 is a day, those of a format that shows a time alone). False when
// the day lies outside the years 1 to 9999.
bool SerialToDate(double serial, bool date1904, Variant& value, bool timeOnly = false) {
  const double day = std::floor(serial), time = serial - day;
  double days = day;  // of TDateTime, whose day 0 is 30 December 1899
  if (date1904 && !(timeOnly && day == 0)) {
    days += 1462;
  } else if (day == 60) {
    const int64_t ms = std::llround(time * 86400000.0);
    if (ms >= 86400000) return SerialToDate(61, false, value);
    AnsiString text = "2/29/1900";
    if (ms > 0) text += FormatDateTime(" h:nn:ss", time);
    value = Variant(text);
    return true;
  } else if (day != 0 && day < 60) {
    days += 1;
  }
  // TDateTime keeps the time of a day before its day 0 as a positive
  // fraction below the (negative) day.
  const TDateTime d = days >= 0 ? days + time : days - time;
  if (!(d > -693594.0 && d < 2958466.0)) return false;
  try {
    uint16_t y, m, dd;
    DecodeDate(d, y, m, dd);
    if (y < 1 || y > 9999) return false;
  } catch (const EConvertError&) {
    return false;
  }
  value = Variant::Date(d);
  return true;
}

// "2024-03-05", "2024-03-05T10:20:30" and the like.
bool ParseIsoDate(const std::string& s, TDateTime& out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  char sep = 0;
  const int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%lf", &y, &mo, &d, &sep, &h, &mi, &sec);
  if (n < 3 || y < 1 || y > 9999) return false;
  TDateTime date;
  if (!TryEncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d), date))
    return false;
  if (n >= 6) date += (h * 3600 + mi * 60 + sec) / 86400.0;
  out = date;
  return true;
}

// ---- cell references

// "B12" as (row 12, column 2); false when it is none.
bool ParseRef(const char* ref, int& row, int& col) {
  int c = 0, r = 0;
  const char* p = ref;
  while (*p >= 'A' && *p <= 'Z' && c <= kXlsxMaxCols) c = c * 26 + (*p++ - 'A' + 1);
  while (*p >= '0' && *p <= '9' && r <= kXlsxMaxRows) r = r * 10 + (*p++ - '0');
  if (*p || c < 1 || c > kXlsxMaxCols || r < 1 || r > kXlsxMaxRows) return false;
  row = r;
  col = c;
  return true;
}

// ---- the parts of a workbook

struct TStyles {
  std::vector<bool> dateXf;  // by cell format index
  std::vector<bool> timeXf;  // of those, the ones that show a time alone
};

TStyles ReadStyles(TPackage& package, const AnsiString& part) {
  struct H : THandler {
    TPackage& package;
    std::map<int, std::string> codes;
    std::vector<int> xfFormats;
    bool inCellXfs = false;
    explicit H(TPackage& p) : package(p) {}
    void Start(std::string_view name, const char** attrs) override {
      if (name == "numFmt") {
        const char* code = Attr(attrs, "formatCode");
        const int id = AttrInt(attrs, "numFmtId", -1);
        // Format numbers are 16-bit: the table stays small whatever the part holds.
        if (code && id >= 0 && id <= 0xFFFF) {
          package.Charge(std::strlen(code) + 96, "its number formats");
          codes[id] = code;
        }
      } else if (name == "cellXfs") {
        inCellXfs = true;
      } else if (name == "xf" && inCellXfs) {
        package.Charge(sizeof(int) + 1, "its cell formats");
        xfFormats.push_back(AttrInt(attrs, "numFmtId", 0));
      }
    }
    void End(std::string_view name) override {
      if (name == "cellXfs") inCellXfs = false;
    }
  } h(package);
  TStyles styles;
  if (part.empty() || !ParsePart(package, part, h)) return styles;
  for (int id : h.xfFormats) {
    auto code = h.codes.find(id);
    styles.dateXf.push_back(code != h.codes.end() ? IsDateFormatCode(code->second) : IsBuiltinDateFormat(id));
    styles.timeXf.push_back(code != h.codes.end() ? IsTimeFormatCode(code->second) : IsBuiltinTimeFormat(id));
  }
  return styles;
}

// The shared texts, each held once as a value that every cell naming it
// shares. A text longer than a cell holds is kept as missing, so that only
// a cell that names it fails.
struct TSharedStrings {
  std::vector<Variant> values;
  std::vector<bool> tooLong;
};

TSharedStrings ReadSharedStrings(TPackage& package, const AnsiString& part) {
  struct H : THandler {
    TPackage& package;
    TSharedStrings strings;
    std::string text;
    bool inSi = false, inT = false, overflowed = false;
    int phonetic = 0;  // reading aids that are no part of the text
    explicit H(TPackage& p) : package(p) {}
    void Start(std::string_view name, const char**) override {
      if (name == "si") {
        inSi = true;
        overflowed = false;
        text.clear();
      } else if (name == "rPh") {
        ++phonetic;
      } else if (name == "t" && inSi && !phonetic) {
        inT = true;
      }
    }
    void End(std::string_view name) override {
      if (name == "si") {
        AnsiString value;
        const bool fits = CellText(text, overflowed, value);
        package.Charge(kXlsxCellCost + value.size(), "its shared texts");
        strings.values.push_back(fits ? Variant(std::move(value)) : Variant());
        strings.tooLong.push_back(!fits);
        inSi = false;
      } else if (name == "rPh") {
        if (phonetic) --phonetic;
      } else if (name == "t") {
        inT = false;
      }
    }
    void Text(std::string_view s) override {
      if (inT && !overflowed && !AppendBounded(text, s)) {
        overflowed = true;
        text.clear();
      }
    }
  } h(package);
  if (!part.empty()) ParsePart(package, part, h);
  return std::move(h.strings);
}

// What the sheets of one workbook read from: the package, kept open while
// the workbook is, and what every sheet refers to.
struct TBookSource {
  TPackage package;
  TSharedStrings strings;
  TStyles styles;
  bool date1904 = false;
  TBookSource(const AnsiString& fileName, const AnsiString& source) : package(fileName, source) {}
};

struct TSheetReader : THandler {
  TBookSource& book;
  TPackage& package;
  AnsiString part;
  TSheetData& sheet;
  uint64_t charged = 0;

  int row = 0, col = 0;
  bool inCell = false, inValue = false, inInline = false, inInlineText = false, overflowed = false;
  int phonetic = 0;
  std::string type, value, inlineText;
  int style = 0;

  TSheetReader(TBookSource& b, AnsiString name, TSheetData& data)
      : book(b), package(b.package), part(std::move(name)), sheet(data) {}

  void Start(std::string_view name, const char** attrs) override {
    if (name == "row") {
      row = AttrInt(attrs, "r", Attr(attrs, "r") ? 0 : row + 1);
      col = 0;
      if (row < 1 || row > kXlsxMaxRows) package.Damaged(part, "row number out of range");
    } else if (name == "c") {
      const char* ref = Attr(attrs, "r");
      if (ref) {
        if (!ParseRef(ref, row, col)) package.Damaged(part, AnsiString("bad cell reference ") + ref);
      } else if (++col > kXlsxMaxCols || row < 1) {
        package.Damaged(part, "cell out of range");
      }
      const char* t = Attr(attrs, "t");
      type = t ? t : "n";
      style = AttrInt(attrs, "s", 0);
      value.clear();
      inlineText.clear();
      overflowed = false;
      inCell = true;
    } else if (inCell && name == "v") {
      inValue = true;
    } else if (inCell && name == "is") {
      inInline = true;
    } else if (inInline && name == "rPh") {
      ++phonetic;
    } else if (inInline && name == "t" && !phonetic) {
      inInlineText = true;
    }
  }

  void End(std::string_view name) override {
    if (name == "v")
      inValue = false;
    else if (name == "t")
      inInlineText = false;
    else if (name == "rPh" && phonetic)
      --phonetic;
    else if (name == "is")
      inInline = false;
    else if (name == "c" && inCell) {
      inCell = false;
      Variant v = CellValue();
      if (!v.IsEmpty()) {
        // A text of its own counts; a shared one is counted once, with the
        // shared texts.
        const uint64_t cost = kXlsxCellCost + (type == "s" ? 0 : v.TextRef().size());
        charged += cost;
        if (!package.Fits(cost)) package.TooMuch("the cells of sheet " + sheet.Name);
        sheet.Cells[{row, col}] = std::move(v);
      }
    }
  }

  void Text(std::string_view s) override {
    if (!inValue && !inInlineText) return;
    if (!AppendBounded(inValue ? value : inlineText, s)) TooLong();
  }

  AnsiString Here() const { return CellName(row, col) + " of sheet " + Utf8ToAnsi(sheet.Name); }

  [[noreturn]] void TooLong() const {
    Fail(package.Source(), "The workbook " + package.Name() + " cannot be read: the text of cell " + Here() +
                               " is longer than the " + IntToStr(int64_t(kXlsxMaxText)) +
                               " characters a cell holds");
  }

  Variant TextValue(const std::string& raw) const {
    AnsiString text;
    if (!CellText(raw, false, text)) TooLong();
    return Variant(std::move(text));
  }

  Variant CellValue() {
    if (type == "inlineStr") return TextValue(inlineText);
    if (type == "str") return TextValue(value);
    if (value.empty()) return Variant();
    if (type == "s") {
      double index;
      if (!ParseDouble(value, index) || index < 0 || index >= double(book.strings.values.size()))
        package.Damaged(part, "shared text " + value + " missing");
      if (book.strings.tooLong[static_cast<size_t>(index)]) TooLong();
      return book.strings.values[static_cast<size_t>(index)];
    }
    if (type == "b") return Variant(value != "0");
    if (type == "e") return ErrorValue(value);
    if (type == "d") {
      TDateTime d;
      if (!ParseIsoDate(value, d)) package.Damaged(part, "bad date " + value);
      return Variant::Date(d);
    }
    double number;
    if (!ParseDouble(value, number)) package.Damaged(part, "bad number " + value);
    const auto& dateXf = book.styles.dateXf;
    if (style >= 0 && size_t(style) < dateXf.size() && dateXf[size_t(style)]) {
      Variant date;
      // A time of no day shows as the time alone in either date system.
      if (!SerialToDate(number, book.date1904, date, book.styles.timeXf[size_t(style)]))
        Fail(package.Source(), "The workbook " + package.Name() + " cannot be read: the date serial " +
                                   value + " of cell " + Here() + " lies outside the years 1 to 9999");
      return date;
    }
    return Variant(number);
  }
};

class TPartSource : public TSheetSource {
 public:
  TPartSource(std::shared_ptr<TBookSource> book, AnsiString part)
      : book_(std::move(book)), part_(std::move(part)) {}
  void Read(TSheetData& sheet) override {
    TSheetReader reader(*book_, part_, sheet);
    try {
      if (!ParsePart(book_->package, part_, reader)) book_->package.Damaged(part_, "missing");
    } catch (...) {
      // What was read of a sheet that fails is not kept, nor counted.
      book_->package.Refund(reader.charged);
      sheet.Cells.clear();
      throw;
    }
  }

 private:
  std::shared_ptr<TBookSource> book_;
  AnsiString part_;
};

// The first bytes of the legacy binary workbook: a compound document.
bool IsCompoundDocument(const AnsiString& fileName) {
  static const unsigned char kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::ifstream in(fileName, std::ios::binary);
  char head[8] = {};
  return in.read(head, 8) && std::memcmp(head, kMagic, 8) == 0;
}

// ---- writing

// While it lives, this thread formats and reads numbers in the C form:
// libxlsxwriter writes the numbers of the package with printf, and the
// format knows no other decimal point than ".".
class TCNumbers {
 public:
  TCNumbers() : c_(newlocale(LC_ALL_MASK, "C", locale_t(0))) {
    if (c_) old_ = uselocale(c_);
  }
  ~TCNumbers() {
    if (c_) {
      uselocale(old_);
      freelocale(c_);
    }
  }
  TCNumbers(const TCNumbers&) = delete;
  TCNumbers& operator=(const TCNumbers&) = delete;

 private:
  locale_t c_;
  locale_t old_ = LC_GLOBAL_LOCALE;
};

// The system's error number a failed write of the workbook writer left, kept
// only where it names why a write failed; 0 otherwise.
int WriteErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
      return err;
    default:
      return 0;
  }
}

// Why the folder's file system took not all of a write: a file of `bytes`
// not made there (no name, gone with its handle) says it; 0 when it can be.
// The writer does not keep why a write of its parts failed, and what failed
// then fails again while the disk is as full.
int RoomError(const std::string& folder, off_t bytes) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return WriteErrno(errno);
  const int err = ::posix_fallocate(fd, 0, bytes);
  ::close(fd);
  return WriteErrno(err);
}

// The workbook writer keeps each part in a temporary file of its own and does
// not report a write of one that fails: a part cut short by a full disk goes
// into the package as it is. The package made is read back before it may
// replace anything: every part whole against the archive's checksums, and
// every XML part well-formed to its end.
void CheckPackage(const AnsiString& made, const AnsiString& FileName, const AnsiString& Source, int err) {
  // The bytes a part cut short held when it was read back; the writer reads
  // its parts back with the system's error number cleared.
  zip_uint64_t cut = 0;
  auto failed = [&](const AnsiString& what) {
    if (!err) {
      struct stat info {};
      const off_t size = ::stat(made.c_str(), &info) == 0 ? info.st_size : 0;
      err = RoomError(std::filesystem::path(made.c_str()).parent_path().string(),
                      off_t(cut) + size + 64 * 1024);
    }
    Fail(Source, "Cannot write " + FileName + ": " +
                     (err ? AnsiString(std::strerror(err)) + " (" + what + ")" : what));
  };
  int openError = 0;
  std::unique_ptr<zip_t, void (*)(zip_t*)> zip(zip_open(made.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError),
                                               zip_discard);
  if (!zip) failed("the package made is no whole archive");
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count <= 0) failed("the package made holds no part");
  std::vector<char> block(65536);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (!name) failed("the package made is no whole archive");
    const AnsiString part = name;
    cut = 0;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(zip.get(), zip_uint64_t(i), 0),
                                                        zip_fclose);
    if (!f) failed("its part " + part + " cannot be read back");
    const bool xml = EndsWith(part, ".xml") || EndsWith(part, ".rels");
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(xml ? XML_ParserCreate(nullptr) : nullptr,
                                                                   XML_ParserFree);
    for (;;) {
      const zip_int64_t n = zip_fread(f.get(), block.data(), block.size());
      if (n < 0) failed("its part " + part + " cannot be read back");
      if (n > 0) cut += zip_uint64_t(n);
      if (parser && XML_Parse(parser.get(), block.data(), int(n), n == 0) == XML_STATUS_ERROR)
        failed("its part " + part + " was not written whole");
      if (n == 0) break;
    }
  }
}

}  // namespace

AnsiString ResolvePart(const AnsiString& fromPart, const AnsiString& target) {
  std::vector<AnsiString> segments;
  AnsiString path = target;
  if (!path.empty() && path[0] == '/') {
    path.erase(0, 1);
  } else {
    size_t slash = fromPart.rfind('/');
    if (slash != AnsiString::npos) path = fromPart.substr(0, slash + 1) + path;
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == AnsiString::npos) end = path.size();
    const AnsiString seg = path.substr(start, end - start);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    start = end + 1;
  }
  AnsiString out;
  for (const AnsiString& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

AnsiString RelsOf(const AnsiString& part) {
  const size_t slash = part.rfind('/');
  if (slash == AnsiString::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

AnsiString ColumnName(int col) {
  AnsiString letters;
  for (int c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  return letters;
}

AnsiString CellName(int row, int col) { return ColumnName(col) + IntToStr(row); }

Variant ErrorValue(const AnsiString& text) {
  for (const ErrorName& e : kErrors)
    if (text == e.text) return Variant::Error(kErrorBase | e.code);
  return Variant::Error(kErrorBase | 2015);  // what the format does not name is a #VALUE!
}

AnsiString ErrorText(const Variant& error) {
  for (const ErrorName& e : kErrors)
    if (error.ErrorCode() == (kErrorBase | e.code)) return e.text;
  return "#VALUE!";
}

TWorkbookData ReadXlsx(const AnsiString& FileName, const AnsiString& Source) {
  // A name that reaches no regular file says why: not there, not searchable,
  // or a folder.
  struct stat info {};
  const bool there = ::stat(FileName.c_str(), &info) == 0;
  const int err = errno;
  if (!there || !S_ISREG(info.st_mode)) {
    const AnsiString why = !there                  ? AnsiString(std::strerror(err))
                           : S_ISDIR(info.st_mode) ? AnsiString(std::strerror(EISDIR))
                                                   : AnsiString("not a regular file");
    Fail(Source, "The file " + FileName + " was not found: " + why);
  }
  if (IsCompoundDocument(FileName))
    Fail(Source,
         "The file " + FileName +
             " is a workbook in the legacy binary .xls format (BIFF), which cannot be read; save it in "
             "the .xlsx format (Office Open XML) and load that file");
  auto source = std::make_shared<TBookSource>(FileName, Source);
  TPackage& package = source->package;

  AnsiString workbookPart = "xl/workbook.xml";
  for (const auto& [id, rel] : ReadRelations(package, ""))
    if (EndsWith(rel.Type, "/officeDocument")) workbookPart = ResolvePart("", rel.Target);
  if (!package.Has(workbookPart)) package.Damaged(workbookPart, "missing");

  struct H : THandler {
    struct Entry {
      AnsiString name, rel;
      bool hidden;
    };
    TPackage& package;
    std::vector<Entry> sheets;
    bool date1904 = false;
    size_t activeTab = 0;
    bool viewSeen = false;
    explicit H(TPackage& p) : package(p) {}
    void Start(std::string_view name, const char** attrs) override {
      if (name == "sheet") {
        const char* n = Attr(attrs, "name");
        const char* id = Attr(attrs, "id");
        const char* state = Attr(attrs, "state");
        sheets.push_back(
            {n ? FromXml(n) : AnsiString(), id ? id : "", state && std::strcmp(state, "visible") != 0});
        package.Charge(sheets.back().name.size() + sheets.back().rel.size() + 3 * kXlsxCellCost,
                       "its list of sheets");
      } else if (name == "workbookPr") {
        const char* d = Attr(attrs, "date1904");
        date1904 = d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
      } else if (name == "workbookView" && !viewSeen) {
        viewSeen = true;
        activeTab = static_cast<size_t>(std::max(0, AttrInt(attrs, "activeTab", 0)));
      }
    }
  } wb(package);
  ParsePart(package, workbookPart, wb);
  const auto rels = ReadRelations(package, workbookPart);

  AnsiString stylesPart, stringsPart;
  for (const auto& [id, rel] : rels) {
    if (EndsWith(rel.Type, "/styles")) stylesPart = ResolvePart(workbookPart, rel.Target);
    if (EndsWith(rel.Type, "/sharedStrings")) stringsPart = ResolvePart(workbookPart, rel.Target);
  }
  source->styles = ReadStyles(package, stylesPart);
  source->strings = ReadSharedStrings(package, stringsPart);
  source->date1904 = wb.date1904;

  // Each sheet's cells are read when the sheet is first used: a workbook
  // whose many sheets name one large part reads the part for the sheet
  // asked for, not for every entry.
  TWorkbookData book;
  std::map<AnsiString, std::shared_ptr<TSheetSource>> parts;  // by relationship, each found once
  for (size_t i = 0; i < wb.sheets.size(); ++i) {
    auto rel = rels.find(wb.sheets[i].rel);
    // Chart and dialog sheets hold no cells; they are left out.
    if (rel == rels.end() || !EndsWith(rel->second.Type, "/worksheet")) continue;
    auto sheet = std::make_shared<TSheetData>();
    sheet->Name = sheet->SavedName = wb.sheets[i].name;
    sheet->Hidden = wb.sheets[i].hidden;
    const AnsiString part = ResolvePart(workbookPart, rel->second.Target);
    sheet->Part = part;
    std::shared_ptr<TSheetSource>& from = parts[rel->first];
    if (!from) {
      if (!package.Has(part)) package.Damaged(part, "missing");
      from = std::make_shared<TPartSource>(source, part);
    }
    sheet->Source = from;
    if (i == wb.activeTab) book.ActiveSheet = book.Sheets.size();
    book.Sheets.push_back(std::move(sheet));
  }
  if (book.Sheets.empty()) package.Damaged(workbookPart, "no worksheet");
  return book;
}

void WriteXlsx(const TWorkbookData& Book, const AnsiString& FileName, const AnsiString& Source) {
  if (Book.Sheets.empty()) Fail(Source, "A workbook must contain at least one worksheet");
  for (const auto& sheet : Book.Sheets) sheet->Load();
  SaveAtomically(FileName, Source, [&](const AnsiString& temp) {
    const TCNumbers numbers;
    // The writer's own temporary files go beside the file saved, not to the
    // system's temporary folder: a save needs room on one disk only, and a
    // full temporary folder elsewhere cannot cut it short.
    std::string folder = std::filesystem::path(temp).parent_path().string();
    if (folder.empty()) folder = ".";
    lxw_workbook_options options{};
    options.tmpdir = folder.data();
    errno = 0;
    lxw_workbook* wb = workbook_new_opt(temp.c_str(), &options);
    if (!wb) Fail(Source, "Cannot write " + FileName + ": " + std::strerror(errno ? errno : ENOMEM));
    auto check = [&](lxw_error err, const TSheetData& sheet, int row, int col) {
      if (err == LXW_NO_ERROR) return;
      lxw_workbook_free(wb);
      if (err == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        Fail(Source, "The text of cell " + CellName(row, col) + " of sheet " + Utf8ToAnsi(sheet.Name) +
                         " is longer than the 32767 characters a cell holds");
      Fail(Source, "Cannot write cell " + CellName(row, col) + " of sheet " + Utf8ToAnsi(sheet.Name) + ": " +
                       lxw_strerror(err));
    };
    lxw_format* wrap = workbook_add_format(wb);
    format_set_text_wrap(wrap);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format* dateTime = workbook_add_format(wb);
    format_set_num_format(dateTime, "yyyy-mm-dd hh:mm:ss");
    lxw_format* timeOfDay = workbook_add_format(wb);
    format_set_num_format(timeOfDay, "hh:mm:ss");
    std::vector<lxw_worksheet*> sheets;
    for (const auto& sheet : Book.Sheets) {
      lxw_worksheet* ws = workbook_add_worksheet(wb, sheet->Name.c_str());
      if (!ws) {
        lxw_workbook_free(wb);
        Fail(Source, "Invalid sheet name " + Utf8ToAnsi(sheet->Name));
      }
      sheets.push_back(ws);
      for (const auto& [at, v] : sheet->Cells) {
        const auto row = static_cast<lxw_row_t>(at.first - 1);
        const auto col = static_cast<lxw_col_t>(at.second - 1);
        lxw_error err = LXW_NO_ERROR;
        switch (v.VarType()) {
          case varBoolean:
            err = worksheet_write_boolean(ws, row, col, v.AsBoolean(), nullptr);
            break;
          case varInteger:
          case varDouble:
            err = worksheet_write_number(ws, row, col, v.AsDouble(), nullptr);
            break;
          case varDate: {
            const TDateTime d = v.AsDouble();
            // A time of no day: the time alone, as it is read back (no
            // serial of a day is below 0).
            if (d >= 0 && d < 1) {
              err = worksheet_write_number(ws, row, col, d, timeOfDay);
              break;
            }
            uint16_t y, mo, dd, h, mi, s, ms;
            DecodeDate(d, y, mo, dd);
            DecodeTime(d, h, mi, s, ms);
            lxw_datetime dt{y, mo, dd, h, mi, s + ms / 1000.0};
            err = worksheet_write_datetime(ws, row, col, &dt, d == std::floor(d) ? date : dateTime);
            break;
          }
          case varError: {
            const AnsiString text = ErrorText(v);
            err = worksheet_write_formula_str(ws, row, col, ("=" + text).c_str(), nullptr, text.c_str());
            break;
          }
          default: {
            // The writer escapes the characters XML cannot carry itself, but
            // not a text that reads as such an escape.
            const AnsiString text = v.AsString();
            err = worksheet_write_string(ws, row, col, EscapeXString(text, false).c_str(),
                                         text.find('\n') != AnsiString::npos ? wrap : nullptr);
          }
        }
        check(err, *sheet, at.first, at.second);
      }
    }
    for (size_t i = 0; i < sheets.size(); ++i)
      if (Book.Sheets[i]->Hidden && i != Book.ActiveSheet) worksheet_hide(sheets[i]);
    if (Book.ActiveSheet < sheets.size()) worksheet_activate(sheets[Book.ActiveSheet]);
    errno = 0;
    const lxw_error err = workbook_close(wb);
    const int written = WriteErrno(errno);
    if (err != LXW_NO_ERROR)
      Fail(Source, "Cannot write " + FileName + ": " +
                       (written ? AnsiString(std::strerror(written)) + " (" + lxw_strerror(err) + ")"
                                : AnsiString(lxw_strerror(err))));
    CheckPackage(temp, FileName, Source, written);
  });
}

}  // namespace office
