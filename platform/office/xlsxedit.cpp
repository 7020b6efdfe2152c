#include "platform/office/xlsxedit.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>

#include "platform/core/codepage.h"
#include "platform/office/atomicsave.h"
#include "platform/office/dispatch.h"
#include "platform/office/xlsxformula.h"
#include "platform/office/xlsxpackage.h"

namespace office {

namespace {

const char* const kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char* const kRelationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kWorksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char* const kSharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
const char* const kSharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// "x:" of "x:sheetData"; empty when the name has no prefix.
std::string PrefixOf(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

std::string XmlText(std::string_view utf8, bool attribute) {
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// "B12" as (row 12, column 2); false when it is none.
bool ParseRef(std::string_view ref, int& row, int& col) {
  int c = 0, r = 0;
  size_t i = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && c <= kXlsxMaxCols)
    c = c * 26 + (ref[i++] - 'A' + 1);
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && r <= kXlsxMaxRows) r = r * 10 + (ref[i++] - '0');
  if (i != ref.size() || c < 1 || c > kXlsxMaxCols || r < 1 || r > kXlsxMaxRows) return false;
  row = r;
  col = c;
  return true;
}

int ToInt(std::string_view s, int fallback) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() ? v : fallback;
}

// ---- XML scanned with the byte ranges of its elements

struct TAttrs {
  std::vector<std::pair<std::string, std::string>> items;  // qualified names, decoded values
  const std::string* Find(std::string_view local) const {
    for (const auto& [name, value] : items)
      if (LocalName(name) == local) return &value;
    return nullptr;
  }
};

struct TScanEvents {
  // The element's qualified name, its attributes, depth (the root is 0),
  // and where its start tag begins and ends.
  std::function<void(std::string_view name, const TAttrs& attrs, int depth, size_t begin, size_t startEnd)>
      Start;
  // Where the element ends (after its end tag; after the start tag of an
  // empty element) and where its end tag begins (its end for an empty one).
  std::function<void(std::string_view name, int depth, size_t endTag, size_t end)> End;
  std::function<void(std::string_view text)> Text;
};

// A part fed to expat a block at a time, its events with the byte offsets
// of its elements in the whole part. A part that declares entities is
// refused: what an entity stands for is not where its reference stands, so
// no offset would hold.
class TScanner {
 public:
  TScanner(const TScanEvents& events, const AnsiString& part, const TPackage& src)
      : ctx_{&events, XML_ParserCreate("UTF-8"), 0, {}, nullptr, &src, &part} {
    if (!ctx_.parser) throw std::bad_alloc();
    XML_Parser parser = ctx_.parser;
    XML_SetUserData(parser, &ctx_);
    XML_SetElementHandler(parser, StartHandler, EndHandler);
    if (events.Text) XML_SetCharacterDataHandler(parser, TextHandler);
    XML_SetEntityDeclHandler(
        parser, [](void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                   const XML_Char*, const XML_Char*) { static_cast<Context*>(data)->Entities(); });
    XML_SetSkippedEntityHandler(
        parser, [](void* data, const XML_Char*, int) { static_cast<Context*>(data)->Entities(); });
  }
  ~TScanner() { XML_ParserFree(ctx_.parser); }
  TScanner(const TScanner&) = delete;
  TScanner& operator=(const TScanner&) = delete;

  // The next block; the last one is empty.
  void Feed(std::string_view block) {
    const XML_Status status = XML_Parse(ctx_.parser, block.data(), static_cast<int>(block.size()),
                                        block.empty() ? XML_TRUE : XML_FALSE);
    if (ctx_.failure) std::rethrow_exception(ctx_.failure);
    if (status == XML_STATUS_ERROR)
      ctx_.src->Damaged(*ctx_.part, AnsiString(XML_ErrorString(XML_GetErrorCode(ctx_.parser))) + " at line " +
                                    std::to_string(XML_GetCurrentLineNumber(ctx_.parser)));
  }

 private:
  struct Context {
    const TScanEvents* events;
    XML_Parser parser;
    int depth;
    std::vector<size_t> startEnds;
    std::exception_ptr failure;
    const TPackage* src;
    const AnsiString* part;
    void Stop() {
      failure = std::current_exception();
      XML_StopParser(parser, XML_FALSE);
    }
    void Entities() {
      if (failure) return;
      try {
        Fail(src->Source(), "The workbook " + src->Name() + " cannot be saved: its part " + *part +
                                " declares entities (<!ENTITY>), which workbooks do not use and which cannot "
                                "be edited where they are used");
      } catch (...) {
        Stop();
      }
    }
  };

  static void StartHandler(void* data, const char* name, const char** attrs) {
    auto* c = static_cast<Context*>(data);
    if (c->failure) return;
    try {
      const auto begin = static_cast<size_t>(XML_GetCurrentByteIndex(c->parser));
      const auto end = begin + static_cast<size_t>(XML_GetCurrentByteCount(c->parser));
      c->startEnds.push_back(end);
      if (c->events->Start) {
        TAttrs a;
        for (; *attrs; attrs += 2) a.items.emplace_back(attrs[0], attrs[1]);
        c->events->Start(name, a, c->depth, begin, end);
      }
      ++c->depth;
    } catch (...) {
      c->Stop();
    }
  }
  static void EndHandler(void* data, const char* name) {
    auto* c = static_cast<Context*>(data);
    if (c->failure) return;
    try {
      --c->depth;
      const size_t startEnd = c->startEnds.back();
      c->startEnds.pop_back();
      const int count = XML_GetCurrentByteCount(c->parser);
      size_t endTag = startEnd, end = startEnd;
      if (count > 0) {
        endTag = static_cast<size_t>(XML_GetCurrentByteIndex(c->parser));
        end = endTag + static_cast<size_t>(count);
      }
      if (c->events->End) c->events->End(name, c->depth, endTag, end);
    } catch (...) {
      c->Stop();
    }
  }
  static void TextHandler(void* data, const char* text, int length) {
    auto* c = static_cast<Context*>(data);
    if (c->failure) return;
    try {
      c->events->Text(std::string_view(text, static_cast<size_t>(length)));
    } catch (...) {
      c->Stop();
    }
  }

  Context ctx_;
};

void Scan(const std::string& xml, const TScanEvents& events, const AnsiString& part, const TPackage& src) {
  TScanner scanner(events, part, src);
  scanner.Feed(xml);
  scanner.Feed({});
}

// Byte ranges of a text replaced by others, applied in one pass.
class TEdits {
 public:
  void Replace(size_t begin, size_t end, std::string text) {
    edits_.push_back({begin, end, std::move(text)});
  }
  void Insert(size_t at, std::string text) { Replace(at, at, std::move(text)); }
  bool Empty() const { return edits_.empty(); }
  std::string Apply(const std::string& text) {
    std::stable_sort(edits_.begin(), edits_.end(),
                     [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    size_t at = 0;
    for (const Edit& e : edits_) {
      out.append(text, at, e.begin - at);
      out += e.text;
      at = e.end;
    }
    out.append(text, at, std::string::npos);
    return out;
  }

 private:
  struct Edit {
    size_t begin, end;
    std::string text;
  };
  std::vector<Edit> edits_;
};

// ---- part names

AnsiString FolderOf(const AnsiString& part) {
  const size_t slash = part.rfind('/');
  return slash == AnsiString::npos ? AnsiString() : part.substr(0, slash + 1);
}

// ---- relationships

struct TRel {
  std::string id, type, target;
  size_t begin, end;
};

struct TRels {
  std::vector<TRel> items;
  std::string rootName = "Relationships";
  std::optional<size_t> rootEndTag;  // where "</Relationships>" begins
};

TRels ScanRels(const std::string& xml, const AnsiString& part, const TPackage& src) {
  TRels rels;
  TScanEvents ev;
  ev.Start = [&](std::string_view name, const TAttrs& a, int depth, size_t begin, size_t) {
    if (depth == 0) rels.rootName = name;
    if (depth == 1 && LocalName(name) == "Relationship") {
      const std::string* id = a.Find("Id");
      const std::string* type = a.Find("Type");
      const std::string* target = a.Find("Target");
      const std::string* mode = a.Find("TargetMode");
      rels.items.push_back({id ? *id : "", type ? *type : "",
                            target && !(mode && *mode == "External") ? *target : "", begin, begin});
    }
  };
  ev.End = [&](std::string_view name, int depth, size_t endTag, size_t end) {
    if (depth == 0) rels.rootEndTag = endTag;
    if (depth == 1 && LocalName(name) == "Relationship") rels.items.back().end = end;
  };
  Scan(xml, ev, part, src);
  return rels;
}

// ---- values as the sheet's XML holds them

std::string NumberText(double v) {
  char buffer[64];
  auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, p) : std::string("0");
}

double DateSerial(TDateTime d, bool date1904) {
  // A time of no day is the time alone in either date system, as it is
  // read: no serial of a day is below 0.
  if (d >= 0 && d < 1) return d;
  if (date1904) return d - 1462;
  // The format counts a 29 February 1900 that never was.
  return d < 61 ? d - 1 : d;
}

// The shared strings of the workbook: those of the file keep their places
// and the new texts go after them, each once.
struct TStringTable {
  std::map<std::string, int> index;  // the new texts
  int count = 0;                     // entries of the file
  std::vector<std::string> added;
  int refs = 0;  // cells written with a shared text
  int Add(const std::string& text) {
    ++refs;
    auto [it, fresh] = index.try_emplace(text, count + int(added.size()));
    if (fresh) added.push_back(text);
    return it->second;
  }
};

// One cell written anew; the style of the cell it replaces is kept.
std::string CellXml(const std::string& prefix, int row, int col, const Variant* value,
                    const std::string& style, bool date1904, TStringTable& strings) {
  std::string out = "<" + prefix + "c r=\"" + CellName(row, col) + "\"";
  if (!style.empty()) out += " s=\"" + XmlText(style, true) + "\"";
  const std::string v = prefix + "v";
  if (!value) return out + "/>";
  switch (value->VarType()) {
    case varBoolean:
      return out + " t=\"b\"><" + v + ">" + (value->AsBoolean() ? "1" : "0") + "</" + v + "></" + prefix +
             "c>";
    case varInteger:
    case varDouble:
      if (!std::isfinite(value->AsDouble()))
        return out + " t=\"e\"><" + v + ">#NUM!</" + v + "></" + prefix + "c>";
      return out + "><" + v + ">" + NumberText(value->AsDouble()) + "</" + v + "></" + prefix + "c>";
    case varDate:
      return out + "><" + v + ">" + NumberText(DateSerial(value->AsDouble(), date1904)) + "</" + v + "></" +
             prefix + "c>";
    case varError:
      return out + " t=\"e\"><" + v + ">" + XmlText(ErrorText(*value), false) + "</" + v + "></" + prefix +
             "c>";
    default:
      return out + " t=\"s\"><" + v + ">" + std::to_string(strings.Add(value->AsString())) + "</" + v +
             "></" + prefix + "c>";
  }
}

// ---- one worksheet

constexpr size_t kMaxCellText = 32767;

// Characters of a UTF-8 text as the format counts them (UTF-16 units).
size_t Utf16Length(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char ch : utf8) {
    if ((ch & 0xC0) != 0x80) ++n;
    if (ch >= 0xF0) ++n;
  }
  return n;
}

// Hands a part's bytes to take a block at a time, the last block empty.
using TProduce = std::function<void(const std::function<void(std::string_view)>& take)>;

// Where the rows and cells of a sheet's cell table stand, as its events
// come: the row and column of each, counted on where a producer left their
// positions out, as readers count them.
struct TCellWalk {
  enum TKind { kNone, kData, kRow, kCell, kInCell };
  const AnsiString& part;
  const TPackage& src;
  int dataDepth = -1;
  bool dataSeen = false, inRow = false, inCell = false;
  int row = 0, col = 0;

  TKind Start(std::string_view local, const TAttrs& a, int depth) {
    if (depth == 1 && local == "sheetData") {
      if (dataSeen) src.Damaged(part, "two sheetData elements");
      dataSeen = true;
      dataDepth = depth;
      return kData;
    }
    if (dataDepth >= 0 && depth == dataDepth + 1 && local == "row") {
      const std::string* r = a.Find("r");
      row = r ? ToInt(*r, 0) : row + 1;
      if (row < 1 || row > kXlsxMaxRows) src.Damaged(part, "row number out of range");
      col = 0;
      inRow = true;
      return kRow;
    }
    if (inRow && depth == dataDepth + 2 && local == "c") {
      const std::string* r = a.Find("r");
      int cr = row;
      if (r) {
        if (!ParseRef(*r, cr, col) || cr != row) src.Damaged(part, "bad cell reference " + *r);
      } else if (++col > kXlsxMaxCols) {
        src.Damaged(part, "cell out of range");
      }
      inCell = true;
      return kCell;
    }
    return inCell ? kInCell : kNone;
  }

  TKind End(int depth) {
    if (dataDepth >= 0 && depth == dataDepth) {
      dataDepth = -1;
      return kData;
    }
    if (inCell && depth == dataDepth + 2) {
      inCell = false;
      return kCell;
    }
    if (inRow && depth == dataDepth + 1) {
      inRow = false;
      return kRow;
    }
    return inCell ? kInCell : kNone;
  }
};

// A written cell: its value (none for a cell emptied) and the style of the
// cell it replaces.
struct TNewCell {
  const Variant* value = nullptr;
  std::string style;
};

// What the first reading of a sheet finds out before it is written: what
// the written cells replace, and where the cells that stay lie.
struct TSurvey {
  int top = 0, left = 0, bottom = 0, right = 0;       // the cells kept, 0 when none
  std::map<std::pair<int, int>, std::string> styles;  // of the cells written over, by (row, column)
  // The shared formulas whose first cell is written over, by their index:
  // where that cell stands and its formula, which the cells that share it
  // and stay get as their own.
  struct TMaster {
    int row, col;
    std::string text;
  };
  std::map<std::string, TMaster> masters;
  bool formulaLost = false;

  void Keep(int r, int c) {
    top = top ? std::min(top, r) : r;
    bottom = std::max(bottom, r);
    left = left ? std::min(left, c) : c;
    right = std::max(right, c);
  }
};

// "B2:C5" or "B2" as an area; false when it is none.
bool ParseArea(std::string_view ref, TCellArea& area) {
  const size_t colon = ref.find(':');
  int r1, c1, r2, c2;
  if (!ParseRef(ref.substr(0, colon), r1, c1)) return false;
  if (colon == std::string_view::npos) {
    r2 = r1;
    c2 = c1;
  } else if (!ParseRef(ref.substr(colon + 1), r2, c2)) {
    return false;
  }
  area = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  return true;
}

// Whether the areas cover all of one area: what is left of it once each
// area is taken away.
bool Covers(const std::vector<TCellArea>& areas, const TCellArea& whole) {
  std::vector<TCellArea> left{whole};
  for (const TCellArea& a : areas) {
    std::vector<TCellArea> next;
    for (const TCellArea& l : left) {
      if (a.Bottom < l.Top || a.Top > l.Bottom || a.Right < l.Left || a.Left > l.Right) {
        next.push_back(l);
        continue;
      }
      if (l.Top < a.Top) next.push_back({l.Top, l.Left, a.Top - 1, l.Right});
      if (l.Bottom > a.Bottom) next.push_back({a.Bottom + 1, l.Left, l.Bottom, l.Right});
      const int top = std::max(l.Top, a.Top), bottom = std::min(l.Bottom, a.Bottom);
      if (l.Left < a.Left) next.push_back({top, l.Left, bottom, a.Left - 1});
      if (l.Right > a.Right) next.push_back({top, a.Right + 1, bottom, l.Right});
    }
    left = std::move(next);
    if (left.empty()) return true;
  }
  return left.empty();
}

bool Intersects(const std::vector<TCellArea>& areas, const TCellArea& b) {
  return std::any_of(areas.begin(), areas.end(), [&](const TCellArea& a) {
    return !(a.Bottom < b.Top || a.Top > b.Bottom || a.Right < b.Left || a.Left > b.Right);
  });
}

bool IsTrue(const std::string* v) {
  return v && (*v == "1" || *v == "true");
}

// The bytes of a part as they stream by, edited in one pass: each edit
// copies the bytes up to where it applies, then skips or inserts; the bytes
// handed on are let go.
class TStreamEdit {
 public:
  void Take(std::string_view block) { buffer_.append(block); }
  char At(size_t at) const { return buffer_[at - base_]; }
  void CopyTo(size_t at) {
    if (at <= done_) return;
    out_.append(buffer_, done_ - base_, at - done_);
    done_ = at;
  }
  void SkipTo(size_t at) { done_ = std::max(done_, at); }
  void Insert(std::string_view text) { out_ += text; }
  // Copies up to at and lets the bytes before it go.
  void Flush(size_t at) {
    CopyTo(at);
    buffer_.erase(0, done_ - base_);
    base_ = done_;
  }
  size_t Size() const { return base_ + buffer_.size(); }
  std::string& Out() { return out_; }

 private:
  std::string buffer_;  // the bytes from base_ on
  size_t base_ = 0, done_ = 0;
  std::string out_;
};

// The sheet's part with the cells of its written areas (every cell when
// all) replaced by the values of the model, read twice as it streams from
// produce: first what the written cells replace, then the part written,
// every byte of what stays copied but for the positions of rows and cells
// (given to each, so that a cell written or dropped before a cell without
// one moves nothing), the dimension, and the formulas of cells that shared
// one whose first cell is written over (each gets the formula as its own).
// Refused, before anything is written: a protected sheet, and an array
// formula that the written areas cut. Sets formulaLost when a formula was
// written over.
std::string RewriteSheet(const TProduce& produce, const TSheetData& sheet, bool all, bool date1904,
                         const AnsiString& part, const TPackage& src, const AnsiString& source,
                         TStringTable& strings, bool& formulaLost) {
  auto written = [&](int r, int c) {
    if (all) return true;
    return std::any_of(sheet.Written.begin(), sheet.Written.end(),
                       [&](const TCellArea& a) { return a.Holds(r, c); });
  };
  const AnsiString sheetName = "\"" + Utf8ToAnsi(sheet.Name) + "\"";

  // The first reading.
  TSurvey survey;
  {
    TCellWalk walk{part, src};
    bool cellWritten = false, inMaster = false;
    TSurvey::TMaster* master = nullptr;
    TScanEvents ev;
    ev.Start = [&](std::string_view name, const TAttrs& a, int depth, size_t, size_t) {
      const std::string_view local = LocalName(name);
      switch (walk.Start(local, a, depth)) {
        case TCellWalk::kCell:
          cellWritten = written(walk.row, walk.col);
          if (!cellWritten) {
            survey.Keep(walk.row, walk.col);
          } else if (const std::string* s = a.Find("s")) {
            survey.styles[{walk.row, walk.col}] = *s;
          }
          break;
        case TCellWalk::kInCell:
          if (local != "f" || depth != walk.dataDepth + 3) break;
          if (cellWritten) survey.formulaLost = true;
          if (const std::string* t = a.Find("t")) {
            const std::string* ref = a.Find("ref");
            TCellArea area;
            if ((*t == "array" || *t == "dataTable") && ref && ParseArea(*ref, area) && !all &&
                Intersects(sheet.Written, area) && !Covers(sheet.Written, area))
              Fail(source, "Cannot change part of an array: the " +
                               AnsiString(*t == "array" ? "array formula" : "data table") + " of " + *ref +
                               " on sheet " + sheetName + " of " + src.Name() +
                               " lies partly in the cells written; write all of it or none");
            const std::string* si = a.Find("si");
            if (*t == "shared" && ref && si && cellWritten) {
              master = &survey.masters[*si];
              *master = {walk.row, walk.col, {}};
              inMaster = true;
            }
          }
          break;
        case TCellWalk::kNone:
          if (depth == 1 && local == "sheetProtection" && IsTrue(a.Find("sheet")) && !all)
            Fail(source,
                 "Cannot write into sheet " + sheetName + " of " + src.Name() + ": the sheet is protected");
          break;
        default:
          break;
      }
    };
    ev.End = [&](std::string_view, int depth, size_t, size_t) {
      if (walk.End(depth) == TCellWalk::kInCell && depth == walk.dataDepth + 3) inMaster = false;
    };
    ev.Text = [&](std::string_view text) {
      if (inMaster) master->text.append(text);
    };
    TScanner scanner(ev, part, src);
    produce([&](std::string_view block) { scanner.Feed(block); });
    if (!walk.dataSeen) src.Damaged(part, "no sheetData");
  }
  if (survey.formulaLost) formulaLost = true;

  // The cells written, by row and column.
  std::map<int, std::map<int, TNewCell>> fresh;
  auto addArea = [&](int top, int left, int bottom, int right) {
    for (auto it = sheet.Cells.lower_bound({top, left}); it != sheet.Cells.end() && it->first.first <= bottom;
         ++it) {
      const auto [r, c] = it->first;
      if (c < left || c > right || !written(r, c)) continue;
      if (it->second.VarType() == varString && Utf16Length(it->second.AsString()) > kMaxCellText)
        Fail(source, "The text of cell " + CellName(r, c) + " of sheet " + Utf8ToAnsi(sheet.Name) +
                         " is longer than the 32767 characters a cell holds");
      fresh[r][c].value = &it->second;
    }
  };
  if (all)
    addArea(1, 1, kXlsxMaxRows, kXlsxMaxCols);
  else
    for (const TCellArea& a : sheet.Written) addArea(a.Top, a.Left, a.Bottom, a.Right);
  for (auto& [at, style] : survey.styles) fresh[at.first][at.second].style = std::move(style);
  for (const auto& [r, line] : fresh)
    for (const auto& [c, cell] : line) survey.Keep(r, c);

  // The second reading, written.
  TStreamEdit edit;
  TCellWalk walk{part, src};
  std::string prefix, dataName;
  std::set<int> merged;  // rows of fresh written into a row of the part
  auto nextRow = fresh.begin();
  std::map<int, TNewCell>* line = nullptr;
  std::map<int, TNewCell>::iterator nextCell;
  size_t rowBegin = 0, dimensionBegin = 0, lastEnd = 0;
  bool inDimension = false, dimensionDone = false, dropping = false, replacing = false;
  const TSurvey::TMaster* master = nullptr;
  std::string formulaName;
  TAttrs formulaAttrs;

  auto cellXml = [&](int r, int c, const TNewCell& n) {
    return CellXml(prefix, r, c, n.value, n.style, date1904, strings);
  };
  auto rowXml = [&](int r, const std::map<int, TNewCell>& cells) {
    std::string out = "<" + prefix + "row r=\"" + std::to_string(r) + "\">";
    for (const auto& [c, n] : cells) out += cellXml(r, c, n);
    return out + "</" + prefix + "row>";
  };
  // The rows written that the part lacks, before row r.
  auto rowsBefore = [&](int64_t r) {
    for (; nextRow != fresh.end() && nextRow->first < r; ++nextRow)
      if (!merged.count(nextRow->first)) edit.Insert(rowXml(nextRow->first, nextRow->second));
  };
  // The cells written into the current row, before column c.
  auto cellsBefore = [&](int64_t c) {
    if (!line) return;
    for (; nextCell != line->end() && nextCell->first < c; ++nextCell)
      edit.Insert(cellXml(walk.row, nextCell->first, nextCell->second));
  };
  // A start tag without a position gets one, after its name.
  auto position = [&](const TAttrs& a, std::string_view name, size_t begin, const std::string& r) {
    if (a.Find("r")) return;
    edit.CopyTo(begin + 1 + name.size());
    edit.Insert(" r=\"" + r + "\"");
  };

  TScanEvents ev;
  ev.Start = [&](std::string_view name, const TAttrs& a, int depth, size_t begin, size_t startEnd) {
    lastEnd = startEnd;
    const std::string_view local = LocalName(name);
    switch (walk.Start(local, a, depth)) {
      case TCellWalk::kData:
        dataName = name;
        prefix = PrefixOf(name);
        if (edit.At(startEnd - 2) == '/') {
          // "<sheetData/>" opens now.
          edit.CopyTo(startEnd - 2);
          edit.SkipTo(startEnd);
          edit.Insert(">");
          rowsBefore(int64_t(kXlsxMaxRows) + 1);
          edit.Insert("</" + dataName + ">");
        }
        break;
      case TCellWalk::kRow: {
        rowBegin = begin;
        edit.CopyTo(begin);
        rowsBefore(walk.row);
        position(a, name, begin, std::to_string(walk.row));
        line = nullptr;
        auto it = fresh.find(walk.row);
        if (it != fresh.end() && merged.insert(walk.row).second) {
          line = &it->second;
          nextCell = line->begin();
        }
        if (line && edit.At(startEnd - 2) == '/') {
          // "<row .../>" opens now.
          edit.CopyTo(startEnd - 2);
          edit.SkipTo(startEnd);
          edit.Insert(">");
          cellsBefore(int64_t(kXlsxMaxCols) + 1);
          edit.Insert("</" + std::string(name) + ">");
          line = nullptr;
        }
        break;
      }
      case TCellWalk::kCell: {
        edit.CopyTo(begin);
        dropping = written(walk.row, walk.col);
        cellsBefore(int64_t(walk.col) + (dropping ? 1 : 0));
        if (!dropping) position(a, name, begin, CellName(walk.row, walk.col));
        break;
      }
      case TCellWalk::kInCell: {
        if (dropping || local != "f" || depth != walk.dataDepth + 3) break;
        const std::string* t = a.Find("t");
        const std::string* si = a.Find("si");
        if (!t || *t != "shared" || !si || a.Find("ref")) break;
        auto m = survey.masters.find(*si);
        if (m == survey.masters.end()) break;
        master = &m->second;
        edit.CopyTo(begin);
        formulaName = name;
        formulaAttrs = a;
        replacing = true;
        break;
      }
      case TCellWalk::kNone:
        if (depth == 1 && local == "dimension" && !dimensionDone) {
          edit.CopyTo(begin);
          dimensionBegin = begin;
          inDimension = true;
        }
        break;
    }
  };
  ev.End = [&](std::string_view name, int depth, size_t endTag, size_t end) {
    lastEnd = end;
    switch (walk.End(depth)) {
      case TCellWalk::kData:
        edit.CopyTo(endTag);
        rowsBefore(int64_t(kXlsxMaxRows) + 1);
        break;
      case TCellWalk::kRow:
        edit.CopyTo(endTag);
        cellsBefore(int64_t(kXlsxMaxCols) + 1);
        line = nullptr;
        edit.Flush(end);
        break;
      case TCellWalk::kCell:
        if (dropping) edit.SkipTo(end);
        dropping = false;
        break;
      case TCellWalk::kInCell:
        if (replacing && depth == walk.dataDepth + 3) {
          edit.SkipTo(end);
          std::string f = "<" + formulaName;
          for (const auto& [n, value] : formulaAttrs.items) {
            const std::string_view l = LocalName(n);
            if (l != "t" && l != "si" && l != "ref") f += " " + n + "=\"" + XmlText(value, true) + "\"";
          }
          f += ">" +
               XmlText(ShiftFormula(master->text, walk.row - master->row, walk.col - master->col), false) +
               "</" + formulaName + ">";
          edit.Insert(f);
          replacing = false;
        }
        break;
      case TCellWalk::kNone:
        if (inDimension && depth == 1) {
          edit.SkipTo(end);
          std::string ref = survey.top == 0 ? std::string("A1") : CellName(survey.top, survey.left);
          if (survey.top && (survey.top != survey.bottom || survey.left != survey.right))
            ref += ":" + CellName(survey.bottom, survey.right);
          edit.Insert("<" + std::string(name) + " ref=\"" + ref + "\"/>");
          inDimension = false;
          dimensionDone = true;
        }
        break;
    }
  };
  TScanner scanner(ev, part, src);
  produce([&](std::string_view block) {
    edit.Take(block);
    scanner.Feed(block);
    // What no edit can reach any more is handed on: everything before the
    // row or dimension open now, else before the last tag read.
    edit.Flush(walk.inRow ? rowBegin : inDimension ? dimensionBegin : lastEnd);
  });
  edit.Flush(edit.Size());
  return std::move(edit.Out());
}

const char* const kNewSheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<dimension ref=\"A1\"/><sheetData/>"
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
    "</worksheet>";

// ---- the new package, made in memory

class TTarget {
 public:
  TTarget(const AnsiString& fileName, const AnsiString& source) : fileName_(fileName), source_(source) {
    zip_error_init(&error_);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    zip_ = buffer_ ? zip_open_from_source(buffer_, ZIP_TRUNCATE, &error_) : nullptr;
    if (!zip_) {
      if (buffer_) zip_source_free(buffer_);
      const AnsiString reason = zip_error_strerror(&error_);
      zip_error_fini(&error_);
      Fail(source_, "Cannot write " + fileName_ + ": " + reason);
    }
    // The buffer outlives the archive, which writes into it as it closes.
    zip_source_keep(buffer_);
  }
  ~TTarget() {
    if (zip_) zip_discard(zip_);
    zip_source_free(buffer_);
    zip_error_fini(&error_);
  }
  TTarget(const TTarget&) = delete;
  TTarget& operator=(const TTarget&) = delete;

  // The entry as it is stored in the source, its compressed bytes unchanged.
  void Copy(zip_t* from, zip_uint64_t index, const char* name) {
    Add(name, zip_source_zip(zip_, from, index, ZIP_FL_COMPRESSED, 0, -1));
  }
  // A part written anew: compressed fast, so that a large sheet saved for
  // a small edit costs little more than reading it.
  void Add(const std::string& name, std::string data) {
    kept_.push_back(std::move(data));
    const zip_int64_t index =
        Add(name.c_str(), zip_source_buffer(zip_, kept_.back().data(), kept_.back().size(), 0));
    if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) < 0)
      Failed(zip_strerror(zip_));
  }

  std::string Close() {
    if (zip_close(zip_) < 0) Failed(zip_strerror(zip_));
    zip_ = nullptr;
    std::string bytes;
    zip_stat_t stat;
    if (zip_source_stat(buffer_, &stat) == 0 && zip_source_open(buffer_) == 0) {
      bytes.resize(stat.size);
      const zip_int64_t n = zip_source_read(buffer_, bytes.data(), stat.size);
      zip_source_close(buffer_);
      if (n != zip_int64_t(stat.size)) bytes.clear();
    }
    if (bytes.empty()) Failed("the archive could not be read back");
    return bytes;
  }

 private:
  zip_int64_t Add(const char* name, zip_source_t* src) {
    const zip_int64_t index = src ? zip_file_add(zip_, name, src, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (src) zip_source_free(src);
      Failed(zip_strerror(zip_));
    }
    return index;
  }
  [[noreturn]] void Failed(const AnsiString& reason) {
    Fail(source_, "Cannot write " + fileName_ + ": " + reason);
  }

  AnsiString fileName_, source_;
  zip_error_t error_;
  zip_source_t* buffer_ = nullptr;
  zip_t* zip_ = nullptr;
  std::list<std::string> kept_;
};

}  // namespace

std::string EscapeXString(std::string_view utf8, bool controlCharacters) {
  std::string out;
  out.reserve(utf8.size());
  auto hex = [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; };
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto ch = static_cast<unsigned char>(utf8[i]);
    if (ch == '_' && i + 6 < utf8.size() && (utf8[i + 1] == 'x' || utf8[i + 1] == 'X') && hex(utf8[i + 2]) &&
        hex(utf8[i + 3]) && hex(utf8[i + 4]) && hex(utf8[i + 5]) && utf8[i + 6] == '_') {
      out += "_x005F_";
    } else if (controlCharacters && ch < 0x20 && ch != '\t' && ch != '\n') {
      char code[8];
      std::snprintf(code, sizeof code, "_x%04X_", ch);
      out += code;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

void EditXlsx(TWorkbookData& Book, const AnsiString& From, const AnsiString& FileName,
              const AnsiString& Source) {
  if (Book.Sheets.empty()) Fail(Source, "A workbook must contain at least one worksheet");
  TPackage src(From, Source);
  // Part names are the same in any case: of two parts of one name, readers
  // take one or refuse the file.
  {
    std::set<std::string> names;
    const zip_int64_t count = zip_get_num_entries(src.Zip(), 0);
    for (zip_int64_t i = 0; i < count; ++i)
      if (const char* name = zip_get_name(src.Zip(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
        if (!names.insert(Lower(name)).second) src.Damaged(name, "the package holds two parts of this name");
  }
  std::map<std::string, std::string> replaced;  // by lower-case part name
  std::set<std::string> dropped;
  std::vector<std::pair<std::string, std::string>> added;

  // The workbook part and its relationships.
  AnsiString workbookPart = "xl/workbook.xml";
  if (auto rootRels = src.Read("_rels/.rels"))
    for (const TRel& r : ScanRels(*rootRels, "_rels/.rels", src).items)
      if (EndsWith(r.type, "/officeDocument") && !r.target.empty()) workbookPart = ResolvePart("", r.target);
  const std::string workbook = src.Need(workbookPart);
  const AnsiString relsPart = RelsOf(workbookPart);
  const std::string relsXml = src.Need(relsPart);
  const TRels rels = ScanRels(relsXml, relsPart, src);

  struct TEntry {
    std::string name;  // qualified name of the element
    TAttrs attrs;
    size_t begin, end;
    AnsiString part;
  };
  std::vector<TEntry> entries;
  std::set<std::string> usedIds;
  std::string sheetsName;
  std::optional<size_t> sheetsEndTag;
  bool date1904 = false;
  std::optional<TEntry> calcPr;
  size_t calcPrAt = 0;  // where a calculation element would go: after these
  TScanEvents ev;
  ev.Start = [&](std::string_view name, const TAttrs& a, int depth, size_t begin, size_t startEnd) {
    const std::string_view local = LocalName(name);
    if (depth == 1 && local == "sheets") sheetsName = name;
    if (depth == 1 && local == "calcPr") calcPr = TEntry{std::string(name), a, begin, startEnd, {}};
    // Relationship ids that the workbook uses, whether or not they are
    // there: a new relationship takes none of them.
    for (const auto& [attr, value] : a.items)
      if (LocalName(attr) == "id" && attr.find(':') != std::string::npos) usedIds.insert(value);
    if (depth == 2 && local == "sheet") {
      TEntry e{std::string(name), a, begin, begin, {}};
      const std::string* id = a.Find("id");
      const auto rel = std::find_if(rels.items.begin(), rels.items.end(),
                                    [&](const TRel& r) { return id && r.id == *id; });
      // An entry without its relationship is no sheet to a reader; a save
      // must neither drop it nor give it one.
      if (rel == rels.items.end())
        src.Damaged(workbookPart, "the sheet entry \"" + Utf8ToAnsi(a.Find("name") ? *a.Find("name") : "") +
                                      "\" names the relationship " + (id ? *id : std::string("(none)")) +
                                      ", which " + relsPart + " does not have");
      if (!rel->target.empty()) e.part = ResolvePart(workbookPart, rel->target);
      entries.push_back(std::move(e));
    }
    if (depth == 1 && local == "workbookPr") {
      const std::string* d = a.Find("date1904");
      date1904 = d && (*d == "1" || *d == "true");
    }
  };
  ev.End = [&](std::string_view name, int depth, size_t endTag, size_t end) {
    const std::string_view local = LocalName(name);
    if (depth == 1 && (local == "sheets" || local == "functionGroups" || local == "externalReferences" ||
                       local == "definedNames"))
      calcPrAt = end;
    if (depth == 1 && LocalName(name) == "sheets") sheetsEndTag = endTag;
    if (depth == 2 && LocalName(name) == "sheet") entries.back().end = end;
  };
  Scan(workbook, ev, workbookPart, src);
  if (!sheetsEndTag) src.Damaged(workbookPart, "no sheets");

  // The shared strings, counted, and where new ones would go.
  TStringTable strings;
  AnsiString stringsPart;
  for (const TRel& r : rels.items)
    if (EndsWith(r.type, "/sharedStrings") && !r.target.empty())
      stringsPart = ResolvePart(workbookPart, r.target);
  std::optional<std::string> stringsXml;
  std::optional<TEntry> sst;
  std::optional<size_t> sstEndTag;
  // Shared texts named but missing are an error to a reader of any cell
  // that names one; new texts in a part of that name would be read in their
  // place.
  if (!stringsPart.empty() && !src.Has(stringsPart)) src.Damaged(stringsPart, "missing");
  if (!stringsPart.empty() && (stringsXml = src.Read(stringsPart))) {
    TScanEvents sev;
    sev.Start = [&](std::string_view name, const TAttrs& a, int depth, size_t begin, size_t startEnd) {
      if (depth == 0) sst = TEntry{std::string(name), a, begin, startEnd, {}};
      if (depth == 1 && LocalName(name) == "si") ++strings.count;
    };
    sev.End = [&](std::string_view, int depth, size_t endTag, size_t end) {
      if (depth == 0) sstEndTag = end == sst->end ? std::optional<size_t>() : std::optional<size_t>(endTag);
    };
    Scan(*stringsXml, sev, stringsPart, src);
  }

  TEdits workbookEdits, relsEdits;
  bool cellsWritten = false;
  std::string overrides;  // content types of the new parts
  bool formulaLost = false;
  int nextSheetId = 1;
  for (const TEntry& e : entries)
    if (const std::string* id = e.attrs.Find("sheetId"))
      nextSheetId = std::max(nextSheetId, ToInt(*id, 0) + 1);
  std::set<std::string> relIds = usedIds;
  for (const TRel& r : rels.items) relIds.insert(r.id);
  std::vector<std::pair<TSheetData*, std::string>> newParts;

  // The sheets of other kinds (charts, dialogs, macros) are no sheets of
  // the book, but their names are taken: a sheet added or renamed to one
  // of them would give the workbook two sheets of one name, which readers
  // rename, merge or refuse.
  std::set<std::string> bookParts;
  std::vector<const TSheetData*> named;  // the sheets added or renamed
  for (const auto& sheet : Book.Sheets) {
    if (!sheet->Part.empty()) bookParts.insert(Lower(sheet->Part));
    if (sheet->Part.empty() || sheet->Name != sheet->SavedName) named.push_back(sheet.get());
  }
  for (const TEntry& e : entries) {
    const std::string* taken = e.attrs.Find("name");
    if (!taken || bookParts.count(Lower(e.part))) continue;
    for (const TSheetData* sheet : named)
      if (SameTextUtf8(sheet->Name, *taken))
        Fail(Source, "The workbook " + From + " has a sheet named \"" + Utf8ToAnsi(*taken) +
                         "\" that is no worksheet (a chart sheet or another kind): no worksheet can take the "
                         "name \"" +
                         Utf8ToAnsi(sheet->Name) + "\"");
  }

  for (const auto& sheet : Book.Sheets) {
    if (!sheet->Part.empty()) {
      auto entry = std::find_if(entries.begin(), entries.end(),
                                [&](const TEntry& e) { return Lower(e.part) == Lower(sheet->Part); });
      if (entry == entries.end())
        Fail(Source, "The workbook " + From + " has changed since it was opened: its sheet " +
                         Utf8ToAnsi(sheet->SavedName) + " is gone");
      if (sheet->Name != sheet->SavedName) {
        std::string tag = "<" + entry->name;
        for (const auto& [name, value] : entry->attrs.items)
          tag += " " + name + "=\"" +
                 XmlText(LocalName(name) == "name" ? EscapeXString(sheet->Name) : value, true) + "\"";
        workbookEdits.Replace(entry->begin, entry->end, tag + "/>");
      }
      if (!sheet->Written.empty()) cellsWritten = true;
      // Cells written into a part that more than one sheet entry names
      // would change every one of those sheets.
      if (!sheet->Written.empty())
        for (const TEntry& e : entries)
          if (&e != &*entry && Lower(e.part) == Lower(sheet->Part))
            src.Damaged(sheet->Part, "the part of more than one sheet (\"" + Utf8ToAnsi(sheet->SavedName) +
                                         "\" and \"" +
                                         Utf8ToAnsi(e.attrs.Find("name") ? *e.attrs.Find("name") : "") +
                                         "\"), which cannot be written for one of them");
      if (!sheet->Written.empty())
        replaced[Lower(sheet->Part)] = RewriteSheet(
            [&](const auto& take) {
              if (!src.Inflate(sheet->Part, take)) src.Damaged(sheet->Part, "missing");
            },
            *sheet, false, date1904, sheet->Part, src, Source, strings, formulaLost);
      continue;
    }
    // A sheet made since: a part of its own, at the end of the sheets.
    AnsiString part;
    for (int n = 1;; ++n) {
      part = FolderOf(workbookPart) + "worksheets/sheet" + std::to_string(n) + ".xml";
      if (!src.Has(part) && std::none_of(added.begin(), added.end(),
                                         [&](const auto& a) { return Lower(a.first) == Lower(part); }))
        break;
    }
    std::string id;
    for (int n = 1;; ++n)
      if (relIds.insert(id = "rId" + std::to_string(n)).second) break;
    added.emplace_back(part, RewriteSheet(
                                 [](const auto& take) {
                                   take(kNewSheet);
                                   take({});
                                 },
                                 *sheet, true, date1904, part, src, Source, strings, formulaLost));
    newParts.emplace_back(sheet.get(), part);
    const std::string prefix = PrefixOf(sheetsName);
    workbookEdits.Insert(*sheetsEndTag, "<" + prefix + "sheet xmlns:r=\"" + kRelationshipsNs + "\" name=\"" +
                                            XmlText(EscapeXString(sheet->Name), true) + "\" sheetId=\"" +
                                            std::to_string(nextSheetId++) + "\" r:id=\"" + id + "\"/>");
    if (!rels.rootEndTag) src.Damaged(relsPart, "no relationships");
    relsEdits.Insert(*rels.rootEndTag, "<" + PrefixOf(rels.rootName) + "Relationship Id=\"" + id +
                                           "\" Type=\"" + kWorksheetType + "\" Target=\"" +
                                           XmlText(part.substr(FolderOf(workbookPart).size()), true) +
                                           "\"/>");
    overrides +=
        "<Override PartName=\"/" + XmlText(part, true) + "\" ContentType=\"" + kWorksheetContentType + "\"/>";
  }

  // Formulas anywhere may read the cells written: their values in the file
  // are computed anew when it is opened.
  const std::string* onLoad = calcPr ? calcPr->attrs.Find("fullCalcOnLoad") : nullptr;
  if (cellsWritten && !(onLoad && (*onLoad == "1" || *onLoad == "true"))) {
    const std::string prefix = PrefixOf(sheetsName);
    if (calcPr) {
      std::string tag = "<" + calcPr->name;
      for (const auto& [name, value] : calcPr->attrs.items)
        if (name != "fullCalcOnLoad") tag += " " + name + "=\"" + XmlText(value, true) + "\"";
      tag += " fullCalcOnLoad=\"1\"";
      const bool empty = workbook.compare(calcPr->end - 2, 2, "/>") == 0;
      workbookEdits.Replace(calcPr->begin, calcPr->end, tag + (empty ? "/>" : ">"));
    } else if (calcPrAt) {
      workbookEdits.Insert(calcPrAt, "<" + prefix + "calcPr fullCalcOnLoad=\"1\"/>");
    }
  }

  // New texts go after the shared strings of the file, or into a part of
  // their own when it has none.
  if (!strings.added.empty()) {
    std::string items;
    const std::string prefix = sst ? PrefixOf(sst->name) : std::string();
    for (const std::string& text : strings.added)
      items += "<" + prefix + "si><" + prefix + "t xml:space=\"preserve\">" +
               XmlText(EscapeXString(text), false) + "</" + prefix + "t></" + prefix + "si>";
    if (sst) {
      const int total = strings.count + int(strings.added.size());
      std::string tag = "<" + sst->name;
      for (const auto& [name, value] : sst->attrs.items) {
        if (name == "uniqueCount") continue;
        if (name == "count")
          tag += " count=\"" + std::to_string(std::max(ToInt(value, 0), 0) + strings.refs) + "\"";
        else
          tag += " " + name + "=\"" + XmlText(value, true) + "\"";
      }
      tag += " uniqueCount=\"" + std::to_string(total) + "\">";
      TEdits edits;
      if (sstEndTag) {
        edits.Replace(sst->begin, sst->end, tag);
        edits.Insert(*sstEndTag, items);
      } else {
        edits.Replace(sst->begin, sst->end, tag + items + "</" + sst->name + ">");
      }
      replaced[Lower(stringsPart)] = edits.Apply(*stringsXml);
    } else {
      AnsiString part;
      for (int n = 0;; ++n) {
        part = FolderOf(workbookPart) + "sharedStrings" + (n ? std::to_string(n) : std::string()) + ".xml";
        if (!src.Has(part)) break;
      }
      std::string id;
      for (int n = 1;; ++n)
        if (relIds.insert(id = "rId" + std::to_string(n)).second) break;
      added.emplace_back(part,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                             std::to_string(strings.refs) + "\" uniqueCount=\"" +
                             std::to_string(strings.added.size()) + "\">" + items + "</sst>");
      if (!rels.rootEndTag) src.Damaged(relsPart, "no relationships");
      relsEdits.Insert(*rels.rootEndTag, "<" + PrefixOf(rels.rootName) + "Relationship Id=\"" + id +
                                             "\" Type=\"" + kSharedStringsType + "\" Target=\"" +
                                             XmlText(part.substr(FolderOf(workbookPart).size()), true) +
                                             "\"/>");
      overrides += "<Override PartName=\"/" + XmlText(part, true) + "\" ContentType=\"" +
                   kSharedStringsContentType + "\"/>";
    }
  }

  // The calculation chain names formula cells; one that names a cell that
  // has none is an error to the spreadsheet program, which rebuilds a
  // missing chain.
  if (formulaLost)
    for (const TRel& r : rels.items)
      if (EndsWith(r.type, "/calcChain") && !r.target.empty()) {
        dropped.insert(Lower(ResolvePart(workbookPart, r.target)));
        relsEdits.Replace(r.begin, r.end, "");
      }

  if (!workbookEdits.Empty()) replaced[Lower(workbookPart)] = workbookEdits.Apply(workbook);
  if (!relsEdits.Empty()) replaced[Lower(relsPart)] = relsEdits.Apply(relsXml);
  if (!overrides.empty() || !dropped.empty()) {
    const AnsiString typesPart = "[Content_Types].xml";
    const std::string types = src.Need(typesPart);
    std::string rootName;
    std::optional<size_t> rootEndTag;
    TScanEvents tev;
    // The overrides to drop are found at their start and cut at their end.
    struct TCut {
      size_t begin, end;
    };
    std::vector<TCut> cuts;
    std::optional<size_t> cutBegin;
    tev.Start = [&](std::string_view name, const TAttrs& a, int depth, size_t begin, size_t) {
      if (depth == 0) rootName = name;
      if (depth == 1 && LocalName(name) == "Override") {
        const std::string* p = a.Find("PartName");
        if (p && dropped.count(Lower(ResolvePart("", *p)))) cutBegin = begin;
      }
    };
    tev.End = [&](std::string_view, int depth, size_t endTag, size_t end) {
      if (depth == 0) rootEndTag = endTag;
      if (depth == 1 && cutBegin) {
        cuts.push_back({*cutBegin, end});
        cutBegin.reset();
      }
    };
    Scan(types, tev, typesPart, src);
    if (!rootEndTag) src.Damaged(typesPart, "no content types");
    TEdits typeEdits;
    for (const TCut& c : cuts) typeEdits.Replace(c.begin, c.end, "");
    if (!overrides.empty()) {
      // The new overrides take the prefix of the root, if it has one.
      const std::string prefix = PrefixOf(rootName);
      if (!prefix.empty()) {
        std::string prefixed;
        for (size_t at = 0; at < overrides.size();) {
          const size_t next = overrides.find("<Override", at);
          prefixed.append(overrides, at, next - at);
          if (next == std::string::npos) break;
          prefixed += "<" + prefix + "Override";
          at = next + 9;
        }
        overrides = prefixed;
      }
      typeEdits.Insert(*rootEndTag, overrides);
    }
    replaced[Lower(typesPart)] = typeEdits.Apply(types);
  }

  TTarget target(FileName, Source);
  const zip_int64_t count = zip_get_num_entries(src.Zip(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(src.Zip(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name) src.Damaged("(entry " + std::to_string(i) + ")", zip_strerror(src.Zip()));
    const std::string key = Lower(name);
    if (dropped.count(key)) continue;
    auto r = replaced.find(key);
    if (r != replaced.end())
      target.Add(name, std::move(r->second));
    else
      target.Copy(src.Zip(), static_cast<zip_uint64_t>(i), name);
  }
  for (auto& [name, data] : added) target.Add(name, std::move(data));
  const std::string bytes = target.Close();

  SaveBytesAtomically(FileName, Source, bytes);

  for (auto& [sheet, part] : newParts) sheet->Part = part;
  for (const auto& sheet : Book.Sheets) {
    sheet->SavedName = sheet->Name;
    sheet->Written.clear();
  }
}

}  // namespace office
