// The grid's clipboard: ranges of cells as tab-separated text (rows ended by
// CR LF when there are several), a rich-text cell also as "Rich Text Format",
// paste from a cell onward with the grid growing where allowed, and the smart
// paste that fills a selection with copies or a series.
#include <algorithm>
#include <vector>

#include "grid/exchange.h"
#include "grid/zovgrid.h"
#include "platform/gui/clipbrd.h"

namespace {

uint32_t RichTextFormat() {
  static const uint32_t format = RegisterClipboardFormat("Rich Text Format");
  return format;
}

// A field copied as a quoted multi-line text: its quote marks go and its
// line feeds become CR LF again.
void UnquoteField(AnsiString& field) {
  if (field.find('\n') == AnsiString::npos) return;
  if (!field.empty() && field.front() == '"') field.erase(0, 1);
  if (!field.empty() && field.back() == '"') field.pop_back();
  CSVToLineFeeds(field);
}

// Where the quoted field that opens at `from` - 1 closes: at a quote mark
// that ends the field (before a TAB, an LF or the end), else npos.
size_t ClosingQuote(const AnsiString& s, size_t from) {
  for (size_t i = s.find('"', from); i != AnsiString::npos; i = s.find('"', i + 1))
    if (i + 1 == s.size() || s[i + 1] == '\t' || s[i + 1] == '\n') return i;
  return AnsiString::npos;
}

// Rows end at CR (LF). Text from the system's other programs ends its lines
// with LF alone: in a text without any CR each LF ends a row, except inside
// a quoted multi-line cell when such cells are read (a quote mark that is
// never closed is taken as text).
AnsiString WithRowBreaks(const char* Text, bool QuotedCells) {
  AnsiString s(Text);
  if (s.find('\r') != AnsiString::npos || s.find('\n') == AnsiString::npos) return s;
  AnsiString out;
  out.reserve(s.size() + s.size() / 8);
  bool fieldStart = true;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (QuotedCells && fieldStart && c == '"') {
      const size_t close = ClosingQuote(s, i + 1);
      if (close != AnsiString::npos) {
        out.append(s, i, close + 1 - i);
        i = close;
        fieldStart = false;
        continue;
      }
    }
    if (c == '\n') out += '\r';
    out += c;
    fieldStart = c == '\t' || c == '\n';
  }
  return out;
}

}  // namespace

void TRirIrovevEdod::CopyFunc(const TGridRect& ARect) {
  clipboardOrigin_ = Point(ARect.Left, ARect.Top);
  const bool disjunct = MouseActions()->DisjunctRowSelect();
  AnsiString text;
  for (int r = ARect.Top; r <= ARect.Bottom; ++r) {
    if (disjunct && !GetRowSelect(r)) continue;
    for (int c = ARect.Left; c <= ARect.Right; ++c) {
      const int real = RemapCol(c);
      AnsiString s = SaveCell(real, r);
      if (!Navigation()->CopyHTMLTagsToClipboard() && s.find("</") != AnsiString::npos)
        s = GetStrippedCell(real, r);
      else if (s.find("{\\") != AnsiString::npos)
        s = gridexchange::RichToPlain(this, s);
      if (LinesInText(s, Multilinecells()) > 1 && quotedMultilineClipboard_) LineFeedsToCSV(s);
      text += s;
      if (c < ARect.Right) text += '\t';
    }
    if (ARect.Top < ARect.Bottom) text += "\r\n";
  }
  Clipboard()->SetAsText(text);
  if (Navigation()->AllowRTFClipboard()) CopyRTFFunc(ARect.Left, ARect.Top);
}

void TRirIrovevEdod::CopyRTFFunc(int ACol, int ARow) {
  AnsiString text = GetCellEx(RemapCol(ACol), ARow);
  if (text.find("{\\") == AnsiString::npos) return;
  // Added beside the text just placed: the clipboard is not emptied.
  TClipboard* clip = Clipboard();
  clip->Open();
  clip->SetAsBytes(RichTextFormat(), text);
  clip->Close();
}

void TRirIrovevEdod::CopySelectionToClipboard() {
  if (MouseActions()->DisjunctRowSelect())
    CopyToClipBoard();
  else
    CopyFunc(Selection());
  lastClipOperation_ = coCopy;
}

void TRirIrovevEdod::CopyToClipBoard() {
  CopyFunc(TGridRect{GetSaveStartCol(), GetSaveStartRow(), GetSaveEndCol(), GetSaveEndRow()});
  lastClipOperation_ = coCopy;
}

void TRirIrovevEdod::CutToClipboard() {
  const TGridRect range{GetSaveStartCol(), GetSaveStartRow(), GetSaveEndCol(), GetSaveEndRow()};
  CopyFunc(range);
  const bool always = Navigation()->AllowClipboardAlways();
  for (int r = range.Top; r <= range.Bottom; ++r)
    for (int c = range.Left; c <= range.Right; ++c)
      if (always || IsEditable(c, r)) SetCellEx(RemapCol(c), r, AnsiString());
  lastClipOperation_ = coCut;
}

void TRirIrovevEdod::CutSelectionToClipboard() {
  CopySelectionToClipboard();
  if (MouseActions()->DisjunctRowSelect()) {
    for (int r = FixedRows(); r < RowCount(); ++r)
      if (GetRowSelect(r)) ClearRows(r, 1);
  } else {
    const TGridRect s = Selection();
    const bool always = Navigation()->AllowClipboardAlways();
    for (int r = s.Top; r <= s.Bottom; ++r)
      for (int c = s.Left; c <= s.Right; ++c)
        if (always || IsEditable(c, r)) SetCellEx(RemapCol(c), r, AnsiString());
  }
  lastClipOperation_ = coCut;
}

void TRirIrovevEdod::PasteFromClipboard() {
  PasteFunc(GetSaveStartCol(), GetSaveStartRow());
}

int TRirIrovevEdod::PasteFunc(int ACol, int ARow) {
  TClipboard* clip = Clipboard();
  if (Navigation()->AllowRTFClipboard() && clip->HasFormat(RichTextFormat())) {
    AnsiString rich = clip->GetAsBytes(RichTextFormat());
    size_t zero = rich.find('\0');
    if (zero != AnsiString::npos) rich.resize(zero);
    if (!rich.empty() && ACol >= 0 && ARow >= 0 && ACol < ColCount() && ARow < RowCount() &&
        IsEditable(ACol, ARow))
      SetCellEx(RemapCol(ACol), ARow, rich);
    return 0;
  }
  if (!clip->HasFormat(CF_TEXT)) return 0;
  AnsiString text = clip->AsText();
  return PasteText(ACol, ARow, text.c_str());
}

int TRirIrovevEdod::PasteText(int ACol, int ARow, const char* Text) {
  if (!Text || ACol < 0 || ARow < 0) return 0;
  const bool always = Navigation()->AllowClipboardAlways();
  if (!Options().contains(goEditing) && !always) return 0;
  const AnsiString text = WithRowBreaks(Text, quotedMultilineClipboard_);
  // The grid grows once to the text's size, not once for every field or
  // line that lies past its edge (each growth costs the whole grid's size).
  const TPoint size = PasteSize(Text);
  if (Navigation()->AllowClipboardColGrow() && int64_t(ACol) + size.X > ColCount())
    SetColCount(static_cast<int>(std::min<int64_t>(int64_t(ACol) + size.X, gridexchange::kMaxColumns)));
  if (Navigation()->AllowClipboardRowGrow() && int64_t(ARow) + size.Y > RowCount())
    SetRowCount(static_cast<int>(std::min<int64_t>(int64_t(ARow) + size.Y, gridexchange::kMaxRows)));
  int count = 0;
  int c = ACol, r = ARow;
  int right = ACol, bottom = ARow;
  size_t pos = 0;
  for (;;) {
    size_t cr = text.find('\r', pos);
    const size_t end = cr == AnsiString::npos ? text.size() : cr;
    const AnsiString line = text.substr(pos, end - pos);
    size_t next = end;
    if (cr != AnsiString::npos) {
      ++next;
      if (next < text.size() && text[next] == '\n') ++next;
    }
    const bool lastLine = cr == AnsiString::npos;
    // The empty text after a final line break is counted, not stored.
    const bool trailing = lastLine && line.empty() && pos > 0;
    size_t from = 0;
    for (;;) {
      const size_t tab = line.find('\t', from);
      AnsiString field = line.substr(from, tab == AnsiString::npos ? AnsiString::npos : tab - from);
      if (quotedMultilineClipboard_) UnquoteField(field);
      if (c >= ColCount() && Navigation()->AllowClipboardColGrow() && c < gridexchange::kMaxColumns)
        SetColCount(c + 1);
      if (!trailing && c < ColCount() && r < RowCount() && (always || IsEditable(c, r))) {
        SetCellEx(RemapCol(c), r, field);
        right = std::max(right, c);
        bottom = std::max(bottom, r);
      }
      ++count;
      ++c;
      if (tab == AnsiString::npos) break;
      from = tab + 1;
    }
    if (lastLine) break;
    c = ACol;
    ++r;
    pos = next;
    if (r >= RowCount() && pos < text.size() && Navigation()->AllowClipboardRowGrow() &&
        r < gridexchange::kMaxRows)
      SetRowCount(r + 1);
  }
  const TGridRect pasted{ACol, ARow, right, bottom};
  PasteNotify(clipboardOrigin_, pasted, lastClipOperation_);
  CellsChanged(Rect(pasted.Left, pasted.Top, pasted.Right, pasted.Bottom));
  return count;
}

TPoint TRirIrovevEdod::PasteSize(const char* Text) const {
  // Rows are the lines of the text: a line break ends a row, and only text
  // after the last one starts another (copied ranges end every row with a
  // line break, text from elsewhere often does not).
  TPoint size = Point(0, 0);
  if (!Text) return size;
  const AnsiString text = WithRowBreaks(Text, quotedMultilineClipboard_);
  int fields = 1, rows = 1;
  for (const char* p = text.c_str();; ++p) {
    if (*p == '\t') ++fields;
    if (*p == '\r' || *p == '\0') {
      size.X = std::max(size.X, fields);
      fields = 1;
      if (*p == '\0') break;
      if (p[1] == '\n') ++p;
      if (p[1] != '\0') ++rows;
    }
  }
  size.Y = rows;
  return size;
}

namespace {

bool HasDateOrTime(const AnsiString& s) {
  return s.find(gridtext::FormatSettings().DateSeparator) != AnsiString::npos ||
         s.find(':') != AnsiString::npos;
}

// A date, a time, or a date and a time after a blank.
bool ReadDateTime(const AnsiString& s, TDateTime& value) {
  if (TryStrToDateLocale(s, value) || TryStrToTimeLocale(s, value)) return true;
  size_t blank = s.find(' ');
  TDateTime date, time;
  if (blank == AnsiString::npos || !TryStrToDateLocale(s.substr(0, blank), date) ||
      !TryStrToTimeLocale(Trim(s.substr(blank + 1)), time))
    return false;
  value = date + time;
  return true;
}

bool ReadInt(const AnsiString& s, int32_t& value) {
  try {
    value = StrToInt(Trim(s));
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

void TRirIrovevEdod::PasteSelectionFromClipboard() {
  const TGridRect sel = Selection();
  const int n = PasteFunc(sel.Left, sel.Top) - 1;
  if (!Navigation()->AllowSmartClipboard()) return;
  // Walks the selection column by column, each column top to bottom; write
  // gets the step's index and whether the cell may take a value.
  auto walk = [&](const std::function<void(int c, int r, int step)>& write) {
    int step = 0;
    for (int c = sel.Left; c <= sel.Right; ++c)
      for (int r = sel.Top; r <= sel.Bottom; ++r, ++step)
        if (IsEditable(c, r)) write(RemapCol(c), r, step);
  };
  const bool oneCol = sel.Left == sel.Right, oneRow = sel.Top == sel.Bottom;
  if (n == 1 && !(oneCol && oneRow)) {
    const AnsiString first = GetCellEx(RemapCol(sel.Left), sel.Top);
    walk([&](int c, int r, int) { SetCellEx(c, r, first); });
    return;
  }
  if (n != 2 || !(oneCol || oneRow)) return;
  const AnsiString s1 = GetCellEx(RemapCol(sel.Left), sel.Top);
  const AnsiString s2 =
      oneCol ? GetCellEx(RemapCol(sel.Left), sel.Top + 1) : GetCellEx(RemapCol(sel.Left + 1), sel.Top);
  const char decimal = gridtext::FormatSettings().DecimalSeparator;
  if (HasDateOrTime(s1) && HasDateOrTime(s2)) {
    TDateTime d1, d2;
    if (!ReadDateTime(s1, d1) || !ReadDateTime(s2, d2)) return;
    uint16_t y1, m1, dd1, y2, m2, dd2;
    DecodeDate(d1, y1, m1, dd1);
    DecodeDate(d2, y2, m2, dd2);
    const bool asTime = s1.find(gridtext::FormatSettings().DateSeparator) == AnsiString::npos;
    TDateTime value = d1;
    int at = 0;
    walk([&](int c, int r, int step) {
      while (at < step) {
        value = GetNextDate(value, y2 - y1, m2 - m1, dd2 - dd1, d2 - d1);
        ++at;
      }
      SetCellEx(c, r, asTime ? TimeToStrLocale(value) : DateToStrLocale(value));
    });
  } else if (s1.find(decimal) == AnsiString::npos && s2.find(decimal) == AnsiString::npos) {
    int32_t v1, v2;
    if (!ReadInt(s1, v1) || !ReadInt(s2, v2)) return;
    const int64_t delta = int64_t(v2) - v1;
    walk([&](int c, int r, int step) { SetInts(c, r, static_cast<int32_t>(v1 + delta * step)); });
  } else {
    double f1, f2;
    if (!TryStrToFloatDot(FixDecimalSeparator(s1), f1) || !TryStrToFloatDot(FixDecimalSeparator(s2), f2))
      throw EConvertError("'" + (TryStrToFloatDot(FixDecimalSeparator(s1), f1) ? s2 : s1) +
                          "' is not a valid floating point value");
    walk([&](int c, int r, int step) { SetFloats(c, r, f1 + (f2 - f1) * step); });
  }
}
