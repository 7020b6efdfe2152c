// The grid's exchange with files and streams: its own line-oriented text
// format (file and stream forms), CSV both ways, fixed-width text both ways,
// the aligned text table, and the HTML and XML exports.
//
// Every file is saved whole or not at all (TTextFile writes a temporary file
// that replaces the old one only when the save has finished), so an error,
// an event handler that raises or a kill half way leaves the old file.
//
// The own file form lets pending window messages run after every row written
// and every cell line read, so handlers and painting may see a grid that is
// partly loaded; every cell line is therefore checked against the counts as
// they are at that moment.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "grid/exchange.h"
#include "grid/zovgrid.h"
#include "platform/core/codepage.h"
#include "platform/core/eventloop.h"
#include "platform/core/streams.h"
#include "platform/core/textfile.h"
#include "platform/gui/screen.h"

using gridexchange::LenientInt;
using gridexchange::StoredColWidth;
using gridexchange::TProgress;

namespace {

constexpr char kQuote = '"';
// The separators a CSV reader tells from the file, in the order it tries them.
constexpr const char* kCandidates = ",;#\t|";
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

// Every line break of a cell text (CR LF, or a CR or an LF alone) as the LF
// that a quoted CSV field holds.
AnsiString BreaksToLF(const AnsiString& s) {
  AnsiString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      out += s[i];
      continue;
    }
    out += '\n';
    if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
  }
  return out;
}

// The grid's error for a file that could not be opened for writing: the
// message naming the file, then the system's reason ("Cannot Create file
// x.csv. No space left on device").
[[noreturn]] void CannotWrite(const TTextFile& f, const AnsiString& message, const AnsiString& FileName) {
  const int err = f.ErrorCode();
  throw VIruRavaDuriv(message + FileName + (err ? AnsiString(". ") + std::strerror(err) : AnsiString()));
}

// Opens for writing: created or emptied, or appended to when asked and the
// file exists. Raises the grid's error naming the file when neither works;
// a file that exists but cannot be appended to is not emptied instead.
void OpenForWriting(TTextFile& f, const AnsiString& FileName, bool AppendMode, const AnsiString& message) {
  struct stat info {};
  const bool append = AppendMode && ::stat(FileName.c_str(), &info) == 0;
  if (append ? !f.Append(FileName) : !f.Rewrite(FileName)) CannotWrite(f, message, FileName);
}

void OpenForReading(TTextFile& f, const AnsiString& FileName, const AnsiString& message) {
  if (!f.Reset(FileName)) throw VIruRavaDuriv(message + FileName);
}

// Splits "a,b" at its first comma; false when there is none.
bool SplitAtComma(const AnsiString& s, AnsiString& before, AnsiString& after) {
  size_t p = s.find(',');
  if (p == AnsiString::npos) return false;
  before = s.substr(0, p);
  after = s.substr(p + 1);
  return true;
}

// A count from a file header: the grid gets it plus the offset of the fixed
// cells left out of the file, within the limits a saved grid can have had.
bool CountFits(int64_t count, int offset, int64_t limit) {
  return count >= 0 && count + offset >= 1 && count <= limit;
}

AnsiString Spaces(int n) {
  return AnsiString(static_cast<size_t>(std::max(n, 0)), ' ');
}

// Calls Row(r) for each row from First to Last that may give a text and
// Run(from, to) for each stretch of rows that cannot (only when Skip: the
// texts are the stored ones). Next(r, Last) is the grid's next stored row.
template <class Next, class RowFn, class RunFn>
void WalkRows(int First, int Last, bool Skip, Next next, RowFn Row, RunFn Run) {
  for (int r = First; r <= Last;) {
    const int n = Skip ? next(r, Last) : r;
    if (n != r) {
      const int to = n < 0 ? Last : n - 1;
      Run(r, to);
      r = to + 1;
      continue;
    }
    Row(r);
    ++r;
  }
}

// Writes Text Count times, in chunks, so that a long stretch of empty rows
// costs the bytes it writes and few calls.
void WriteRepeated(TTextFile& f, const AnsiString& Text, int64_t Count) {
  if (Count <= 0 || Text.empty()) return;
  constexpr size_t kChunk = 64 * 1024;
  const int64_t per = std::max<int64_t>(1, int64_t(kChunk / Text.size()));
  AnsiString chunk;
  chunk.reserve(size_t(std::min(per, Count)) * Text.size());
  for (int64_t i = 0; i < std::min(per, Count); ++i) chunk += Text;
  for (; Count >= per; Count -= per) f.Write(chunk);
  if (Count > 0) f.Write(chunk.substr(0, size_t(Count) * Text.size()));
}

void CopyTextFile(TTextFile& out, const AnsiString& FileName) {
  if (FileName.empty()) return;
  TTextFile in;
  if (!in.Reset(FileName)) return;
  while (!in.Eof()) out.WriteLn(in.ReadLn());
}

}  // namespace

// ---- the grid's own format, file form

void TRirIrovevEdod::SaveToFile(const AnsiString& FileName) {
  TTextFile f;
  if (!f.Rewrite(FileName)) CannotWrite(f, "Cannot Create ", FileName);
  // With SaveHiddenCells every column travels under its real index, hidden
  // ones with the widths they had when shown; without it the file holds the
  // grid as it is shown, each column under its display index. Either way the
  // header, the widths and the cells count the same columns.
  const bool all = saveHiddenCells_;
  const int first = GetSaveStartCol(), last = GetSaveEndCol() + (all ? NumHiddenColumns() : 0);
  auto width = [&](int c) {
    if (!all) return ColWidths(c);
    return IsHiddenColumn(c) ? GetAllColWidths(c) : ColWidths(DisplColIndex(c));
  };
  f.WriteLn(IntToStr(last - first + 1) + "," + IntToStr(GetSaveRowCount()));
  for (int c = first; c <= last; ++c) f.WriteLn("cw " + IntToStr(c) + "," + IntToStr(width(c)));
  TProgress progress(this);
  const int divisor = std::max(1, GetSaveRowCount() - 1);
  auto processEvents = [] { ProcessEvents(); };
  for (int r = GetSaveStartRow(); r <= GetSaveEndRow();) {
    // Only a row that holds cells (or one whose texts the display-text hook
    // gives) can write a line, so the save goes from one such row to the
    // next: its work follows what the grid holds, not the rows a loaded
    // file claimed. The rows passed over still send their progress, and
    // pending messages run at each percentage.
    const bool hooked = OnGetDisplText && r < DisplTextRowLimit();
    const int next = hooked ? r : NextStoredRow(r, GetSaveEndRow());
    if (next != r) {
      const int to = next < 0 ? GetSaveEndRow() : next - 1;
      progress.Pass(r, to, divisor, processEvents);
      r = to + 1;
      continue;
    }
    for (int c = first; c <= last; ++c) {
      AnsiString text = GetCellEx(all ? c : RemapCol(c), r);
      if (!text.empty()) f.WriteLn(IntToStr(c) + "," + IntToStr(r) + "," + LfToFile(text));
    }
    progress.Report(r, divisor);
    ProcessEvents();
    ++r;
  }
  f.Close();
}

void TRirIrovevEdod::LoadFromFile(const AnsiString& FileName) {
  TTextFile f;
  OpenForReading(f, FileName, "Cannot open file ");
  const int colOffset = SaveFixedCells() ? 0 : FixedCols();
  const int rowOffset = SaveFixedCells() ? 0 : FixedRows();
  AnsiString line = f.ReadLn();
  if (!line.empty()) {
    AnsiString cols, rows;
    if (!SplitAtComma(line, cols, rows)) rows = line;
    const int64_t n = LenientInt(cols), m = LenientInt(rows);
    // Checked before the grid changes, so that a corrupt header leaves it as it was.
    if (!CountFits(n, colOffset, gridexchange::kMaxColumns) ||
        !CountFits(m, rowOffset, gridexchange::kMaxRows))
      throw VIruRavaDuriv("File contains no data or corrupt file " + FileName);
    SetColCount(static_cast<int>(n) + colOffset);
    SetRowCount(static_cast<int>(m) + rowOffset);
  }
  TProgress progress(this);
  while (!f.Eof()) {
    line = f.ReadLn();
    if (line.compare(0, 2, "cw") == 0) {
      AnsiString col, width;
      if (!SplitAtComma(line.substr(std::min<size_t>(3, line.size())), col, width)) continue;
      const int64_t c = LenientInt(col);
      if (c >= 0 && c < ColCount())
        SetColWidths(static_cast<int>(c), StoredColWidth(LenientInt(width.substr(0, 255))));
      continue;
    }
    // A cell line has a column, a row and the text; a line without both
    // commas is no cell line and must not land in cell (0, 0).
    AnsiString col, rest, row, text;
    if (!SplitAtComma(line, col, rest) || !SplitAtComma(rest, row, text)) continue;
    const int64_t c = LenientInt(col), r = LenientInt(row);
    if (c < 0 || c >= ColCount() || r < 0 || r >= RowCount()) continue;
    SetCellEx(static_cast<int>(c), static_cast<int>(r), FileToLf(text, Multilinecells()));
    progress.Report(r, std::max(1, RowCount() - 1));
    ProcessEvents();
  }
  f.Close();
  CellsChanged(Rect(0, 0, ColCount(), RowCount()));
  CellsLoaded();
}

// ---- the grid's own format, stream form

namespace {

void WriteStreamLine(TStream* Stream, const AnsiString& text) {
  Stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  Stream->WriteBuffer("\r\n", 2);
}

// The stream's bytes from its position to its end, split at CR; an LF right
// after a CR belongs to the line end, any other byte to the next line.
class TStreamLines {
 public:
  explicit TStreamLines(TStream* Stream) {
    char chunk[65536];
    for (int32_t n; (n = Stream->Read(chunk, sizeof chunk)) > 0;) data_.append(chunk, static_cast<size_t>(n));
  }
  bool AtEnd() const { return pos_ >= data_.size(); }
  AnsiString Next() {
    size_t cr = data_.find('\r', pos_);
    size_t end = cr == AnsiString::npos ? data_.size() : cr;
    AnsiString line = data_.substr(pos_, end - pos_);
    pos_ = end;
    if (cr != AnsiString::npos) {
      ++pos_;
      if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
    }
    return line;
  }

 private:
  AnsiString data_;
  size_t pos_ = 0;
};

}  // namespace

void TRirIrovevEdod::SaveToStream(TStream* Stream) {
  WriteStreamLine(Stream, IntToStr(GetSaveColCount()) + "," + IntToStr(GetSaveRowCount()));
  for (int c = 0; c < ColCount(); ++c)
    WriteStreamLine(Stream, "cw " + IntToStr(c) + "," + IntToStr(ColWidths(c)));
  const int sc = GetSaveStartCol(), sr = GetSaveStartRow(), ec = GetSaveEndCol();
  // Empty texts are not written: rows that hold no cells are passed over.
  WalkRows(
      sr, GetSaveEndRow(), SaveCellReadsStore(), [&](int r, int to) { return NextStoredRow(r, to); },
      [&](int r) {
        for (int c = sc; c <= ec; ++c) {
          AnsiString text = SaveCell(RemapCol(c), r);
          if (!text.empty())
            WriteStreamLine(Stream, IntToStr(c - sc) + "," + IntToStr(r - sr) + "," + LfToFile(text));
        }
      },
      [](int, int) {});
}

void TRirIrovevEdod::LoadFromStream(TStream* Stream) {
  TStreamLines lines(Stream);
  const int sc = GetSaveStartCol(), sr = GetSaveStartRow();
  // A malformed number stops the load with the conversion error; the cells
  // read so far stay, and the grid still hears that they changed.
  try {
    if (!lines.AtEnd()) {
      AnsiString first = lines.Next();
      if (!first.empty()) {
        AnsiString cols, rows;
        if (!SplitAtComma(first, cols, rows)) rows = first;
        const int64_t n = StrToInt(cols), m = StrToInt(rows);
        if (!CountFits(n, sc, gridexchange::kMaxColumns) || !CountFits(m, sr, gridexchange::kMaxRows))
          throw VIruRavaDuriv("Stream contains no data or corrupt stream");
        SetColCount(static_cast<int>(n) + sc);
        SetRowCount(static_cast<int>(m) + sr);
      }
    }
    while (!lines.AtEnd()) {
      AnsiString line = lines.Next();
      AnsiString col, rest;
      if (line.compare(0, 2, "cw") == 0) {
        const AnsiString widthLine = line.substr(std::min<size_t>(3, line.size()));
        if (!SplitAtComma(widthLine, col, rest)) col = widthLine;
        const int c = StrToInt(col);
        if (c >= 0 && c < ColCount()) SetColWidths(c, StoredColWidth(StrToInt(rest)));
        continue;
      }
      AnsiString row, text;
      if (!SplitAtComma(line, col, rest)) col = line;
      const int c = StrToInt(col);
      if (!SplitAtComma(rest, row, text)) row = rest;
      const int r = StrToInt(row);
      const int64_t gc = int64_t(sc) + c, gr = int64_t(sr) + r;
      if (gc >= 0 && gc < ColCount() && gr >= 0 && gr < RowCount())
        SetCellEx(static_cast<int>(gc), static_cast<int>(gr), FileToLf(text, Multilinecells()));
    }
  } catch (...) {
    CellsChanged(Rect(0, 0, ColCount(), RowCount()));
    throw;
  }
  CellsChanged(Rect(0, 0, ColCount(), RowCount()));
  CellsLoaded();
}

// ---- CSV

void TRirIrovevEdod::OutputToCSV(const AnsiString& FileName, bool AppendMode) {
  const char sep = CSVSeparator() ? CSVSeparator() : ',';
  const int hidden = saveHiddenCells_ ? NumHiddenColumns() : 0;
  const bool java = JavaStyleCSV();
  // What a byte of a text asks of its field, found in one pass over it:
  // protection (the separator or a line break; a line break is protected
  // whether or not the grid shows several lines, since written as it is it
  // would end the row in the file), or quote marks. Quoted too, so that a
  // reader with the default settings takes the fields the writer meant: a
  // text that holds a quote mark or another of the separators the reader
  // tells from the file (so that every one of them outside a quoted field
  // is a separator of this file).
  constexpr uint8_t kProtect = 1, kQuoted = 2;
  uint8_t asks[256] = {};
  asks[static_cast<unsigned char>(sep)] |= kProtect;
  asks[static_cast<unsigned char>('\r')] |= kProtect;
  asks[static_cast<unsigned char>('\n')] |= kProtect;
  if (!java)
    for (const char* c = kCandidates; *c; ++c) asks[static_cast<unsigned char>(*c)] |= kQuoted;
  if (!java) asks[static_cast<unsigned char>(kQuote)] |= kQuoted;
  const int sc = GetSaveStartCol();
  const int last = GetSaveEndCol() + hidden;
  // One field of a text as the file holds it, after the separator before it.
  auto field = [&](AnsiString& line, AnsiString s) {
    if (OemConvert()) StringToOem(s);
    bool quote = QuoteEveryCell();
    if (!quote && s.empty()) {
      if (java)
        line += '^';
      else if (QuoteEmptyFields())
        line += "\"\"";
      return;
    }
    uint8_t found = 0;
    for (char ch : s) found |= asks[static_cast<unsigned char>(ch)];
    if ((found & kProtect) && java) {
      LineFeedsToJava(s);
      // Quote marks keep a separator inside the field, which the tilde
      // coding alone cannot do; the reader takes them off again.
      if (s.find(sep) != AnsiString::npos) quote = true;
    } else if (found & kProtect) {
      s = BreaksToLF(s);
      quote = true;
    }
    // A text that begins with a quote mark is quoted (left bare, the mark
    // would open a quoted field), and so is one that begins with the bytes
    // of a UTF-8 byte-order mark (the reader drops them at the start of a
    // file).
    if (!s.empty() && s[0] == kQuote) quote = true;
    if (!java && ((found & kQuoted) || s.rfind(kUtf8Bom, 0) == 0)) quote = true;
    if (!quote) {
      line += s;
      return;
    }
    line += kQuote;
    for (char ch : s) {
      if (ch == kQuote) line += kQuote;
      line += ch;
    }
    line += kQuote;
  };
  // The line of a row whose texts are all empty is the same for every such
  // row: it is made once, and a stretch of rows that hold no cells is
  // written as that line over and over.
  AnsiString emptyLine;
  for (int c = sc; c <= last; ++c) {
    if (c > sc) emptyLine += sep;
    field(emptyLine, AnsiString());
  }
  emptyLine += "\r\n";
  TTextFile f;
  OpenForWriting(f, FileName, AppendMode, "Cannot Create file ");
  TProgress progress(this);
  const int divisor = std::max(1, RowCount() - 1);
  AnsiString line;
  WalkRows(
      GetSaveStartRow(), GetSaveEndRow(), SaveCellReadsStore(),
      [&](int r, int to) { return NextStoredRow(r, to); },
      [&](int r) {
        line.clear();
        for (int c = sc; c <= last; ++c) {
          if (c > sc) line += sep;
          field(line, SaveCell(saveHiddenCells_ ? c : RemapCol(c), r));
        }
        line += "\r\n";
        f.Write(line);
        progress.Report(r, divisor);
      },
      [&](int from, int to) {
        WriteRepeated(f, emptyLine, int64_t(to) - from + 1);
        progress.Pass(from, to, divisor, [] {});
      });
  f.Close();
}

namespace {

uint64_t csvCharsScanned = 0;

// The first `ch` of s at or after `from`, counted in the characters scanned.
size_t FindFrom(const AnsiString& s, char ch, size_t from) {
  // A run of separators (empty fields) is the common hostile case: the
  // character at hand is looked at before a search is set up for it.
  if (from < s.size() && s[from] == ch) {
    ++csvCharsScanned;
    return from;
  }
  const size_t at = s.find(ch, from);
  csvCharsScanned += (at == AnsiString::npos ? s.size() : at + 1) - std::min(from, s.size());
  return at;
}

size_t SingleQuoteFrom(const AnsiString& s, size_t from) {
  const size_t at = SingleCharFrom(kQuote, s, from);
  csvCharsScanned += (at == AnsiString::npos ? s.size() : at + 1) - std::min(from, s.size());
  return at;
}

// Whether a quoted field is still open at the end of `line`, read the way the
// CSV reader takes its fields: a field is quoted when it begins with a quote
// mark, a doubled mark inside it stands for itself, and after the closing mark
// the field runs on to the separator. `inside`: the line begins within a
// quoted field that an earlier line opened.
bool QuoteOpenAtEnd(const AnsiString& line, char sep, bool inside) {
  csvCharsScanned += line.size();
  bool fieldStart = !inside;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inside) {
      if (c != kQuote) continue;
      if (i + 1 < line.size() && line[i + 1] == kQuote) {
        ++i;
        continue;
      }
      inside = false;
    } else if (sep != 0 && c == sep) {
      fieldStart = true;
    } else {
      inside = fieldStart && c == kQuote;
      fieldStart = false;
    }
  }
  return inside;
}

// The records of a CSV file, read from its start: one line of the file, or
// several joined by LF while a quoted field holds line breaks. The file's
// line ends cannot tell the two apart (in a file of LF-ended lines every LF
// ends a line, and another program's file may break its cells with CR LF),
// so only the quote marks can. A quote mark still open at the end of the
// file closed nothing: the lines it took are given back one by one, each a
// record of its own, so that one stray mark neither swallows the rest of the
// file nor loses any of it.
class TCSVRecords {
 public:
  TCSVRecords(TTextFile& f, char sep) : f_(f), sep_(sep) {}

  bool Eof() { return next_ < starts_.size() ? false : f_.Eof(); }

  AnsiString Next() {
    if (next_ < starts_.size()) return GivenBack(next_++);
    starts_.clear();
    next_ = 0;
    AnsiString record = f_.ReadLn();
    // A file saved as UTF-8 may begin with a byte-order mark; it is no text of a cell.
    if (first_ && record.rfind(kUtf8Bom, 0) == 0) record.erase(0, 3);
    first_ = false;
    bool open = QuoteOpenAtEnd(record, sep_, false);
    if (!open) return record;
    std::vector<size_t> starts{0};
    while (open && !f_.Eof()) {
      AnsiString line = f_.ReadLn();
      open = QuoteOpenAtEnd(line, sep_, true);
      record += '\n';
      starts.push_back(record.size());
      record += line;
    }
    if (!open) return record;
    pending_ = std::move(record);
    starts_ = std::move(starts);
    next_ = 1;
    return GivenBack(0);
  }

 private:
  AnsiString GivenBack(size_t i) const {
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : pending_.size();
    return pending_.substr(starts_[i], end - starts_[i]);
  }

  TTextFile& f_;
  char sep_;
  bool first_ = true;           // the file's first line is still to come
  AnsiString pending_;          // the lines of an unclosed record, joined
  std::vector<size_t> starts_;  // where each of them begins in it
  size_t next_ = 0;
};

// A record as one candidate separator splits it, the way the reader does:
// how many separators it holds outside quoted fields, and whether every
// field is whole (a quoted field closed right before a separator or the end,
// an unquoted one without quote marks), as every field this grid writes is.
struct TSplit {
  int separators = 0;
  bool whole = true;
};

TSplit Split(const AnsiString& record, char sep) {
  TSplit split;
  // The next quote mark at or after `at`, looked for again only once `at`
  // has passed it: a record of many unquoted fields is read once, not once
  // for each of its fields.
  size_t nextQuote = FindFrom(record, kQuote, 0);
  auto quoteFrom = [&](size_t at) {
    if (nextQuote != AnsiString::npos && nextQuote < at) nextQuote = FindFrom(record, kQuote, at);
    return nextQuote;
  };
  for (size_t at = 0;;) {
    size_t p;
    if (at < record.size() && record[at] == kQuote) {
      const size_t q = SingleQuoteFrom(record, at + 1);
      if (q != AnsiString::npos) at = q + 1;
      p = FindFrom(record, sep, at);
      if (q == AnsiString::npos || (p != at && !(p == AnsiString::npos && at == record.size())))
        split.whole = false;
    } else {
      p = FindFrom(record, sep, at);
      const size_t end = p == AnsiString::npos ? record.size() : p;
      if (quoteFrom(at) < end) split.whole = false;
    }
    if (p == AnsiString::npos) return split;
    ++split.separators;
    at = p + 1;
  }
}

// The candidate that splits the file's first two records (its only one, in
// a file of one) into equally many fields, and into the most, the earlier
// candidate winning a tie. Separators inside quoted fields do not count, and
// every one of a run does (an empty field between). A candidate that splits
// both records into whole fields is preferred: in a file this grid wrote,
// only its own separator does. Leaves the file at its start.
char DetectSeparator(TTextFile& f) {
  // The first two records are split once for each candidate; both rounds
  // of the choice look at what that found.
  constexpr size_t kCount = 5;
  TSplit firsts[kCount], seconds[kCount];
  // Lines without a quote mark are records whatever the separator: the
  // first two are then read once for all the candidates.
  f.Rewind();
  if (f.Eof()) return 0;
  AnsiString lines[2];
  lines[0] = f.ReadLn();
  if (lines[0].rfind(kUtf8Bom, 0) == 0) lines[0].erase(0, 3);
  const bool oneLine = f.Eof();
  if (!oneLine) lines[1] = f.ReadLn();
  const bool plain =
      FindFrom(lines[0], kQuote, 0) == AnsiString::npos && FindFrom(lines[1], kQuote, 0) == AnsiString::npos;
  for (size_t i = 0; plain && i < kCount; ++i) {
    firsts[i] = Split(lines[0], kCandidates[i]);
    seconds[i] = oneLine ? firsts[i] : Split(lines[1], kCandidates[i]);
  }
  for (size_t i = 0; !plain && i < kCount; ++i) {
    f.Rewind();
    TCSVRecords records(f, kCandidates[i]);
    if (records.Eof()) {
      f.Rewind();
      return 0;
    }
    firsts[i] = Split(records.Next(), kCandidates[i]);
    seconds[i] = records.Eof() ? firsts[i] : Split(records.Next(), kCandidates[i]);
  }
  f.Rewind();
  for (bool wholeOnly : {true, false}) {
    char found = 0;
    int best = 0;
    for (size_t i = 0; i < kCount; ++i) {
      if (wholeOnly && !(firsts[i].whole && seconds[i].whole)) continue;
      if (firsts[i].separators == seconds[i].separators && firsts[i].separators > best) {
        best = firsts[i].separators;
        found = kCandidates[i];
      }
    }
    if (found) return found;
  }
  return 0;
}

}  // namespace

void TRirIrovevEdod::InputFromCSV(const AnsiString& FileName, bool InsertMode) {
  int colOffset = SaveFixedCells() ? 0 : FixedCols();
  int rowOffset = SaveFixedCells() ? 0 : FixedRows();
  TTextFile f;
  OpenForReading(f, FileName, "Cannot open file ");
  int startRow = 0;
  if (InsertMode) {
    rowOffset = 0;
    startRow = RowCount();
  }
  const char sep = CSVSeparator() ? CSVSeparator() : DetectSeparator(f);
  int64_t n = 0;
  for (TCSVRecords records(f, sep); !records.Eof(); ++n) records.Next();
  f.Rewind();
  const int64_t rows = InsertMode ? RowCount() + n : rowOffset + n;
  if (rows > gridexchange::kMaxRows) throw VIruRavaDuriv("File contains no data or corrupt file " + FileName);
  SetRowCount(static_cast<int>(rows));

  const bool java = JavaStyleCSV();
  auto decode = [java](AnsiString& s) {
    if (java)
      JavaToLineFeeds(s);
    else
      CSVToLineFeeds(s);
  };
  TProgress progress(this);
  TCSVRecords records(f, sep);
  for (int64_t k = 1; !records.Eof(); ++k) {
    AnsiString line = records.Next();
    if (OemConvert()) OemToString(line);
    const int row = static_cast<int>(rowOffset + startRow + k - 1);
    int i = 0;
    auto store = [&](AnsiString& field) {
      if (!field.empty()) decode(field);
      SetCellEx(colOffset + i, row, field);
      ++i;
    };
    // The fields are taken from the front of the line by moving `at` over it,
    // so that each field costs its own length, not the rest of the line's.
    size_t at = 0, p;
    while (sep != 0 && (p = FindFrom(line, sep, at)) != AnsiString::npos) {
      AnsiString field;
      if (line[at] == kQuote) {
        const size_t q = SingleQuoteFrom(line, at + 1);
        if (q != AnsiString::npos) {
          field = DoubleToSingleChar(kQuote, line.substr(at + 1, q - at - 1));
          at = q + 1;
          p = FindFrom(line, sep, at);
        } else {
          // An opening quote mark that is never closed: the field runs to the
          // separator like an unquoted one, so that no text is lost.
          field = line.substr(at + 1, p - at - 1);
        }
      } else {
        field = line.substr(at, p - at);
      }
      store(field);
      if (p == AnsiString::npos) break;
      at = p + 1;
    }
    if (at < line.size()) {
      AnsiString rest = line.substr(at);
      // Only a quoted field loses its quote marks; an unquoted one is taken
      // as it stands, as the writer left it.
      if (rest[0] == kQuote) {
        rest.erase(0, 1);
        if (!rest.empty() && rest.back() == kQuote) rest.pop_back();
        rest = DoubleToSingleChar(kQuote, rest);
      }
      store(rest);
    }
    // The grid widens once for the record, not once for each of its fields.
    if (ColCount() < colOffset + i) SetColCount(colOffset + i);
    progress.Report(k, n);
    if (RowCount() < row + 1) SetRowCount(row + 1);
  }
  f.Close();
  CellsChanged(Rect(0, 0, ColCount(), RowCount()));
  CellsLoaded();
}

uint64_t gridexchange::CSVCharsScanned() {
  return csvCharsScanned;
}

// ---- fixed-width text

void TRirIrovevEdod::SaveToFixed(const AnsiString& FileName, TIntList* Positions) {
  TIntList own(0, 0);
  TIntList* widths = Positions ? Positions : &own;
  TTextFile f;
  OpenForWriting(f, FileName, false, "Cannot Create file ");
  const int sc = GetSaveStartCol();
  for (int c = sc; c <= GetSaveEndCol(); ++c)
    if (c - sc >= widths->Count()) widths->Add(MaxCharsInCol(c) + 1);
  const int ec = GetSaveEndCol();
  // A row of empty texts is blanks the width of every column.
  AnsiString emptyLine;
  for (int c = sc; c <= ec; ++c) emptyLine += Spaces(widths->Items(c - sc));
  emptyLine += "\r\n";
  WalkRows(
      GetSaveStartRow(), GetSaveEndRow(), SaveCellReadsStore(),
      [&](int r, int to) { return NextStoredRow(r, to); },
      [&](int r) {
        AnsiString line;
        for (int c = sc; c <= ec; ++c) {
          const int w = std::max(0, widths->Items(c - sc));
          AnsiString s = SaveCell(RemapCol(c), r);
          if (static_cast<int>(s.size()) <= w)
            line += s + Spaces(w - static_cast<int>(s.size()));
          else
            line += s.substr(0, static_cast<size_t>(w));
        }
        f.WriteLn(line);
      },
      [&](int from, int to) { WriteRepeated(f, emptyLine, int64_t(to) - from + 1); });
  f.Close();
}

void TRirIrovevEdod::LoadFromFixed(const AnsiString& FileName, TIntList* Positions) {
  TTextFile f;
  if (!f.Reset(FileName)) throw VIruRavaDuriv("File " + FileName + " not found");
  // Without two positions there is no field to read; the grid stays as it is.
  if (!Positions || Positions->Count() < 2) {
    f.Close();
    return;
  }
  const int fields = Positions->Count() - 1;
  SetColCount(FixedCols() + fields);
  int r = GetSaveStartRow();
  while (!f.Eof()) {
    AnsiString line = f.ReadLn();
    // The grid grows before a line that would lie below it.
    if (r >= RowCount()) SetRowCount(r + 1);
    int c = GetSaveStartCol();
    for (int i = 1; i <= fields; ++i) {
      const int from = Positions->Items(i - 1);
      SetCellEx(c, r, Trim(Copy(line, from, Positions->Items(i) - from)));
      ++c;
    }
    ++r;
  }
  f.Close();
  CellsChanged(Rect(0, 0, ColCount(), RowCount()));
  CellsLoaded();
}

void TRirIrovevEdod::SaveToASCII(const AnsiString& FileName) {
  struct CursorRestore {
    ~CursorRestore() { Screen()->SetCursor(crDefault); }
  } restore;
  Screen()->SetCursor(crHourGlass);
  TTextFile f;
  OpenForWriting(f, FileName, false, "Cannot Create file ");
  // Widths are kept for every column, however many there are and however
  // long their texts.
  std::vector<int> w(static_cast<size_t>(std::max(0, ColCount())));
  for (int c = 0; c < ColCount(); ++c) w[static_cast<size_t>(c)] = MaxCharsInCol(c);
  auto align = [&](AnsiString s, int c, int r) {
    const int width = w[static_cast<size_t>(c)];
    switch (gridexchange::CellHAlignment(this, c, r)) {
      case taRightJustify:
        if (static_cast<int>(s.size()) < width) s = Spaces(width - static_cast<int>(s.size())) + s;
        break;
      case taCenter:
        while (static_cast<int>(s.size()) < width) s = " " + s + " ";
        break;
      default:
        break;
    }
    return s;
  };
  // A row of empty texts takes, whatever the alignment of its cells, each
  // column's width and the blank after it.
  AnsiString emptyLine;
  for (int c = 0; c < ColCount(); ++c) emptyLine += Spaces(w[static_cast<size_t>(c)] + 1);
  emptyLine += "\r\n";
  const bool skip = SaveCellReadsStore();
  for (int r = 0; r < RowCount(); ++r) {
    if (skip) {
      const int next = NextStoredRow(r, RowCount() - 1);
      if (next != r) {
        const int to = next < 0 ? RowCount() - 1 : next - 1;
        WriteRepeated(f, emptyLine, int64_t(to) - r + 1);
        r = to;
        continue;
      }
    }
    AnsiString main;
    std::vector<AnsiString> more;
    int start = 0;
    for (int c = 0; c < ColCount(); ++c) {
      AnsiString s = SaveCell(RemapCol(c), r);
      AnsiString first = GetNextLine(s, Multilinecells());
      for (size_t k = 0; Multilinecells() && !s.empty(); ++k) {
        AnsiString next = GetNextLine(s, true);
        if (more.size() <= k) more.emplace_back();
        AnsiString& cont = more[k];
        cont += Spaces(start - static_cast<int>(cont.size()));
        cont += align(next, c, r);
      }
      first = align(first, c, r);
      const int width = w[static_cast<size_t>(c)];
      main += first;
      if (static_cast<int>(first.size()) <= width) main += Spaces(width - static_cast<int>(first.size()) + 1);
      start += width + 1;
    }
    f.WriteLn(main);
    for (const AnsiString& cont : more) f.WriteLn(cont);
  }
  f.Close();
}

int TRirIrovevEdod::MaxCharsInCol(int ACol) {
  const int real = RemapCol(ACol);
  size_t longest = 0;
  // Rows that hold no cells have no text to measure.
  WalkRows(
      0, RowCountEx() - 1, SaveCellReadsStore(), [&](int r, int to) { return NextStoredRow(r, to); },
      [&](int r) {
        AnsiString s = SaveCell(real, r);
        do longest = std::max(longest, GetNextLine(s, Multilinecells()).size());
        while (!s.empty());
      },
      [](int, int) {});
  return static_cast<int>(longest);
}

// ---- HTML and XML

namespace {

AnsiString ColorAttr(const char* name, TColor color) {
  return AnsiString(" ") + name + "=\"#" + HTMLColor(ColorToRGB(color)) + "\"";
}

// A character of the code page that is not ASCII, as a character reference:
// the documents declare no encoding, so they hold plain ASCII only.
AnsiString CharRef(unsigned char c) {
  return "&#" + IntToStr(static_cast<int>(AnsiCharToUnicode(c))) + ";";
}

// Text as it stands in markup: the three characters that start or end
// markup and the quote mark of attribute values as references, and so is
// every character beyond ASCII.
AnsiString EscapeMarkup(const AnsiString& s) {
  AnsiString out;
  out.reserve(s.size());
  for (char ch : s) {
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
        out += "&quot;";
        break;
      default:
        if (static_cast<unsigned char>(ch) >= 0x80) {
          out += CharRef(static_cast<unsigned char>(ch));
        } else {
          out += ch;
        }
        break;
    }
  }
  return out;
}

// A cell text as XML character data. CR is written as a reference, which a
// reader would otherwise turn into LF. Control characters have no form in
// XML and go.
AnsiString XmlText(const AnsiString& s) {
  AnsiString out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      out += CharRef(c);
    } else if (c >= 0x20 || c == '\t' || c == '\n') {
      out += EscapeMarkup(AnsiString(1, ch));
    }
  }
  return out;
}

// A cell text in HTML, each CR a line break (an LF stays) and each
// character beyond ASCII a reference; the markup characters are escaped too
// unless the text is markup.
AnsiString HtmlChars(const AnsiString& s, bool markup) {
  AnsiString out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch == '\r') {
      out += "<br>";
    } else if (markup && static_cast<unsigned char>(ch) < 0x80) {
      out += ch;
    } else {
      out += EscapeMarkup(AnsiString(1, ch));
    }
  }
  return out;
}

AnsiString HtmlText(const AnsiString& s) {
  return HtmlChars(s, false);
}

// A mini-HTML cell text: its tags are kept as they are, its text between
// them too. A "<" with no ">" after it opens no tag in the grid, which hides
// the rest of the text; in the file it is text, escaped, so that it opens no
// tag there either (one that would run on into the cells after it).
AnsiString HtmlMarkup(const AnsiString& s) {
  AnsiString out;
  for (size_t pos = 0; pos < s.size();) {
    const size_t lt = s.find('<', pos);
    const size_t gt = lt == AnsiString::npos ? AnsiString::npos : s.find('>', lt);
    if (gt == AnsiString::npos) {
      out += HtmlChars(s.substr(pos, lt - pos), true);
      if (lt != AnsiString::npos) out += HtmlText(s.substr(lt));
      break;
    }
    out += HtmlChars(s.substr(pos, lt - pos), true);
    for (size_t i = lt; i <= gt; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      out += c >= 0x80 ? CharRef(c) : AnsiString(1, s[i]);
    }
    pos = gt + 1;
  }
  return out;
}

// An element name the caller gave, made a valid XML name: characters a name
// cannot hold (blanks, punctuation, anything beyond ASCII, and ':', which
// would ask for a namespace) become '_', and so does a first character that
// cannot start a name.
AnsiString XmlName(const AnsiString& s) {
  AnsiString out = s.empty() ? AnsiString("_") : s;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool more = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!letter && (i == 0 || !more)) out[i] = '_';
  }
  return out;
}

// A cell's text as the HTML export writes it. Plain text stays text
// (escaped), a web or mail address becomes an anchor when URLShow asks for
// it, and a cell the grid shows as mini-HTML keeps its markup.
AnsiString CellHtml(const TRirIrovevEdod* grid, const AnsiString& text) {
  if (text.empty()) return "<br>";
  if (TextType(text, grid->EnableHTML()) == ttHTML) return HtmlMarkup(text);
  if (!grid->URLShow() || text.find("</") != AnsiString::npos) return HtmlText(text);
  // The address is text in both places, the reference quoted as an attribute.
  auto anchor = [&](const char* marker) {
    size_t p = text.find(marker);
    AnsiString visible = grid->URLFull() ? text : text.substr(p + strlen(marker), 255);
    return "<A HREF=\"" + EscapeMarkup(text) + "\">" + HtmlText(visible) + "</A>";
  };
  if (text.find("mailto:") != AnsiString::npos) return anchor("mailto:");
  if (text.find("://") != AnsiString::npos) return anchor("://");
  return HtmlText(text);
}

}  // namespace

void TRirIrovevEdod::OutputToHTML(const AnsiString& FileName, bool AppendMode) {
  THTMLSettings* hs = HTMLSettings();
  TIntList* widths = hs->ColWidths();
  const int colOffset = SaveFixedCells() ? 0 : FixedCols();
  int firstRow = SaveFixedCells() ? 0 : FixedRows();
  const TColor fixedColor = static_cast<TColor>(0x80000000 | 10);
  // The lines go to the file as they are made (a table has a line for each
  // cell, and held until the end they would take memory by the row); the
  // file takes the place of the old one only when it is whole.
  TTextFile f;
  OpenForWriting(f, FileName, AppendMode, "Cannot Create file ");
  CopyTextFile(f, hs->HeaderFile());
  auto putLine = [&](const AnsiString& l) { f.WriteLn(l); };
  if (!hs->PrefixTag().empty()) putLine(hs->PrefixTag());
  AnsiString table = "<table border=\"" + IntToStr(hs->BorderSize()) + "\" cellspacing=\"" +
                     IntToStr(hs->CellSpacing()) + "\" cellpadding=\"" + IntToStr(hs->CellPadding()) + "\"";
  if (!hs->TableStyle().empty()) table += " " + hs->TableStyle() + " ";
  putLine(table + " Width=\"" + IntToStr(hs->Width()) + "%\">");
  const AnsiString nowrap = WordWrap() ? "" : " nowrap";
  auto alignAttr = [&](int c, int r, const AnsiString& text) -> AnsiString {
    if (text.empty()) return "";
    switch (gridexchange::CellHAlignment(this, c, r)) {
      case taRightJustify:
        return " align=\"right\"";
      case taCenter:
        return " align=\"center\"";
      default:
        return "";
    }
  };
  auto cellText = [&](int c, int r) { return SaveCell(ShownRealCol(c, r), r); };
  auto widthAttr = [&](int index) -> AnsiString {
    if (index < 0 || index >= widths->Count()) return "";
    return " WIDTH=" + IntToStr(widths->Items(index));
  };
  const bool header = FixedRows() > 0 && SaveFixedCells();
  if (header) {
    putLine("<tr>");
    for (int c = 0; c < ColCount(); ++c) {
      AnsiString t = cellText(c, 0);
      putLine("<td" + nowrap + alignAttr(c, 0, t) + ColorAttr("BGCOLOR", fixedColor) + widthAttr(c) + "><B>" +
              CellHtml(this, t) + "</B></td>");
    }
    putLine("</tr>");
    firstRow = 1;
  }
  TCanvas* cv = Canvas();
  for (int r = firstRow; r < RowCount(); ++r) {
    putLine("<tr>");
    for (int c = colOffset; c < ColCount(); ++c) {
      // A merge is one cell, at its first shown cell, spanning its shown columns.
      const TGridRect m = ShownCell(c, r);
      if (m.Left != c || m.Top != r) continue;
      AnsiString line = "<td";
      const TPoint span = Point(m.Right - m.Left, m.Bottom - m.Top);
      if (span.X > 0) line += " COLSPAN=" + IntToStr(span.X + 1);
      if (span.Y > 0) line += " ROWSPAN=" + IntToStr(span.Y + 1);
      AnsiString t = cellText(c, r);
      line += nowrap + alignAttr(c, r, t);
      const bool fixed = r < FixedRows() || c < FixedCols();
      AnsiString bg = fixed ? ColorAttr("BGCOLOR", fixedColor) : AnsiString();
      cv->Font()->SetColor(clNone);
      cv->Font()->SetStyle(TFontStyles{});
      // A fixed cell starts from the fixed colour; a hook may still change it.
      cv->Brush()->SetColor(fixed ? fixedColor : clNone);
      TGridDrawState state;
      if (fixed) state += gdFixed;
      TAlignment ha = taLeftJustify;
      TVAlignment va = vtaTop;
      bool ww = false;
      GetVisualProperties(c, r, state, false, false, cv->Brush(), cv->Font(), ha, va, ww);
      if (cv->Brush()->Color() != clNone && hs->SaveColor()) bg = ColorAttr("BGCOLOR", cv->Brush()->Color());
      line += bg;
      if (!header) line += widthAttr(c - colOffset);
      line += ">";
      const bool fontColor = cv->Font()->Color() != clNone && hs->SaveColor();
      if (fontColor) line += "<Font Color=\"#" + HTMLColor(ColorToRGB(cv->Font()->Color())) + "\">";
      AnsiString open, close;
      if (hs->SaveFonts()) {
        const TFontStyles st = cv->Font()->Style();
        if (st.contains(fsBold)) open += "<B>", close = "</B>" + close;
        if (st.contains(fsItalic)) open += "<I>", close = "</I>" + close;
        if (st.contains(fsUnderline)) open += "<U>", close = "</U>" + close;
      }
      line += open + CellHtml(this, t) + close;
      if (fontColor) line += "</Font>";
      putLine(line + "</td>");
    }
    putLine("</tr>");
  }
  putLine("</table><p>");
  if (!hs->SuffixTag().empty()) putLine(hs->SuffixTag());
  CopyTextFile(f, hs->FooterFile());
  f.Close();
}

void TRirIrovevEdod::SaveToXML(const AnsiString& FileName, const AnsiString& ListDescr,
                               const AnsiString& RecordDescr, const TStrings* FieldDescr) {
  TTextFile f;
  OpenForWriting(f, FileName, false, "Cannot Create file ");
  f.WriteLn("<?xml version=\"1.0\"?>");
  const AnsiString list = XmlName(ListDescr), record = XmlName(RecordDescr);
  f.WriteLn("<" + list + ">");
  const int sc = GetSaveStartCol();
  std::vector<AnsiString> names;
  for (int c = sc; c <= GetSaveEndCol(); ++c) {
    const int i = c - sc;
    names.push_back(FieldDescr && i < FieldDescr->Count() ? XmlName(FieldDescr->Strings(i))
                                                          : "FIELD" + IntToStr(i));
  }
  const int ec = GetSaveEndCol();
  // The record of a row of empty texts, the same for every such row.
  AnsiString emptyRecord = "<" + record + ">\r\n";
  for (const AnsiString& name : names) emptyRecord += "<" + name + "></" + name + ">\r\n";
  emptyRecord += "</" + record + ">\r\n";
  WalkRows(
      GetSaveStartRow(), GetSaveEndRow(), SaveCellReadsStore(),
      [&](int r, int to) { return NextStoredRow(r, to); },
      [&](int r) {
        f.WriteLn("<" + record + ">");
        for (int c = sc; c <= ec; ++c) {
          const AnsiString& name = names[static_cast<size_t>(c - sc)];
          f.WriteLn("<" + name + ">" + XmlText(SaveCell(RemapCol(c), r)) + "</" + name + ">");
        }
        f.WriteLn("</" + record + ">");
      },
      [&](int from, int to) { WriteRepeated(f, emptyRecord, int64_t(to) - from + 1); });
  f.WriteLn("</" + list + ">");
  f.Close();
}
