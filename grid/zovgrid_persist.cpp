// Column widths kept from one run to the next (an INI file or the registry,
// under ColumnSize's key and section) and print settings saved and loaded
// on request in an INI file.
#include <algorithm>
#include <memory>

#include "grid/exchange.h"
#include "grid/gridtext.h"
#include "grid/zovgrid.h"
#include "platform/core/eventloop.h"
#include "platform/core/inifiles.h"
#include "platform/core/registry.h"

namespace {

// An INI file takes the writes in memory and saves them all at once (see
// SaveColSizes); the registry writes each value as it comes, as it always does.
std::unique_ptr<TCustomIniFile> OpenColumnStore(TColumnSize* cs) {
  if (cs->Location() == clIniFile) return std::make_unique<TMemIniFile>(cs->Key());
  return std::make_unique<TRegistryIniFile>(cs->Key());
}

AnsiString YN(bool v) {
  return v ? "Y" : "N";
}

int StyleBits(const TFontStyles& s) {
  return (s.contains(fsBold) ? 1 : 0) | (s.contains(fsItalic) ? 2 : 0) | (s.contains(fsUnderline) ? 4 : 0) |
         (s.contains(fsStrikeOut) ? 8 : 0);
}

TFontStyles StyleFromBits(int bits) {
  TFontStyles s;
  if (bits & 1) s += fsBold;
  if (bits & 2) s += fsItalic;
  if (bits & 4) s += fsUnderline;
  if (bits & 8) s += fsStrikeOut;
  return s;
}

void SaveFont(TCustomIniFile* ini, const AnsiString& section, const AnsiString& prefix, TFont* f) {
  ini->WriteString(section, prefix + "Name", f->Name());
  ini->WriteInteger(section, prefix + "Size", f->Size());
  ini->WriteInteger(section, prefix + "Style", StyleBits(f->Style()));
  ini->WriteInteger(section, prefix + "Color", static_cast<int32_t>(f->Color()));
}

void LoadFont(TCustomIniFile* ini, const AnsiString& section, const AnsiString& prefix, TFont* f) {
  f->SetName(ini->ReadString(section, prefix + "Name", "Arial"));
  // Points, as far as any printed font goes: the layout scales the size to
  // its own units, which a size near the ends of an int would run past.
  f->SetSize(std::clamp(ini->ReadInteger(section, prefix + "Size", 10), -1000, 1000));
  // The style read is the style saved; with no style written the font keeps its own.
  if (ini->ValueExists(section, prefix + "Style"))
    f->SetStyle(StyleFromBits(ini->ReadInteger(section, prefix + "Style", StyleBits(f->Style()))));
  f->SetColor(static_cast<TColor>(ini->ReadInteger(section, prefix + "Color", 0)));
}

TPrintPosition PositionOf(int v) {
  return v >= 1 && v <= 6 ? static_cast<TPrintPosition>(v) : ppNone;
}

}  // namespace

void TRirIrovevEdod::SaveColSizes() {
  TColumnSize* cs = columnSize_.get();
  if (cs->Key().empty() || cs->Section().empty() || designing_) return;
  auto save = [&] {
    auto ini = OpenColumnStore(cs);
    for (int i = 0; i < ColCountEx(); ++i)
      ini->WriteInteger(cs->Section(), "Col" + IntToStr(i), ColWidths(i));
    ini->UpdateFile();
  };
  if (!editorsGone_) {
    save();
    return;
  }
  // The grid is being destroyed: a store that cannot be written is reported,
  // it cannot stop the grid from going.
  try {
    save();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

void TRirIrovevEdod::LoadColSizes() {
  TColumnSize* cs = columnSize_.get();
  if (cs->Key().empty() || cs->Section().empty() || designing_) return;
  auto ini = OpenColumnStore(cs);
  for (int i = 0; i < ColCountEx(); ++i) {
    const int w = ini->ReadInteger(cs->Section(), "Col" + IntToStr(i), -1);
    // A width that is missing, no number or below zero leaves the column as it is.
    if (w >= 0) SetColWidths(i, gridexchange::StoredColWidth(w));
  }
}

void TRirIrovevEdod::SavePrintSettings(const AnsiString& FileName, const AnsiString& Section) {
  TPrintSettings* p = printSettings_.get();
  // Written in one step at the end: a value that cannot be written leaves
  // the file as it was, not half of the settings new.
  TMemIniFile ini(FileName);
  auto integer = [&](const char* ident, int v) { ini.WriteInteger(Section, ident, v); };
  auto flag = [&](const char* ident, bool v) { ini.WriteString(Section, ident, YN(v)); };
  integer("ColumnSpacing", p->ColumnSpacing());
  integer("RowSpacing", p->RowSpacing());
  integer("TitleSpacing", p->TitleSpacing());
  integer("FixedHeight", p->FixedHeight());
  integer("FixedWidth", p->FixedWidth());
  flag("Centered", p->Centered());
  flag("NoAutoSize", p->NoAutoSize());
  flag("UseFixedHeight", p->UseFixedHeight());
  flag("UseFixedWidth", p->UseFixedWidth());
  flag("RepeatFixedRows", p->RepeatFixedRows());
  flag("RepeatFixedCols", p->RepeatFixedCols());
  integer("Borders", p->Borders());
  integer("BorderStyle", p->BorderStyle());
  integer("Date", p->Date());
  integer("PageNr", p->PageNr());
  integer("Title", p->Title());
  integer("Time", p->Time());
  ini.WriteString(Section, "DateFormat", p->DateFormat());
  ini.WriteString(Section, "TitleText", p->TitleText());
  integer("FooterSize", p->FooterSize());
  integer("HeaderSize", p->HeaderSize());
  integer("LeftSize", p->LeftSize());
  integer("RightSize", p->RightSize());
  integer("FitToPage", p->FitToPage());
  SaveFont(&ini, Section, "Font", p->Font());
  SaveFont(&ini, Section, "HeaderFont", p->HeaderFont());
  SaveFont(&ini, Section, "FooterFont", p->FooterFont());
  ini.WriteString(Section, "PageNumSep", p->PageNumSep());
  ini.WriteString(Section, "PageSuffix", p->PageSuffix());
  ini.WriteString(Section, "PagePrefix", p->PagePrefix());
  integer("Orientation", p->Orientation());
  ini.WriteString(Section, "TitleLines", LFToCLF(p->TitleLines()->Text()));
  ini.UpdateFile();
}

void TRirIrovevEdod::LoadPrintSettings(const AnsiString& FileName, const AnsiString& Section) {
  TPrintSettings* p = printSettings_.get();
  TIniFile ini(FileName);
  auto integer = [&](const char* ident, int def) { return ini.ReadInteger(Section, ident, def); };
  // Spacings, cell sizes and margins are in tenths of a millimetre; the
  // layout adds them up over every column and row, so a file's length is
  // taken up to a metre either way.
  auto length = [&](const char* ident, int def) { return std::clamp(integer(ident, def), -10000, 10000); };
  auto flag = [&](const char* ident, const char* def) { return ini.ReadString(Section, ident, def) == "Y"; };
  auto text = [&](const char* ident) { return ini.ReadString(Section, ident, AnsiString()); };
  p->SetDateFormat(text("DateFormat"));
  p->SetTitleText(text("TitleText"));
  p->SetPageNumSep(text("PageNumSep"));
  p->SetPageSuffix(text("PageSuffix"));
  p->SetPagePrefix(text("PagePrefix"));
  p->SetColumnSpacing(length("ColumnSpacing", 20));
  p->SetRowSpacing(length("RowSpacing", 20));
  p->SetTitleSpacing(length("TitleSpacing", 20));
  p->SetFixedHeight(length("FixedHeight", 0));
  p->SetFixedWidth(length("FixedWidth", 0));
  p->SetCentered(flag("Centered", "Y"));
  p->SetNoAutoSize(flag("NoAutoSize", "N"));
  p->SetUseFixedHeight(flag("UseFixedHeight", "N"));
  p->SetUseFixedWidth(flag("UseFixedWidth", "N"));
  p->SetRepeatFixedRows(flag("RepeatFixedRows", "N"));
  p->SetRepeatFixedCols(flag("RepeatFixedCols", "N"));
  if (int v = integer("Borders", 0); v >= 0 && v <= 8) p->SetBorders(static_cast<TPrintBorders>(v));
  if (int v = integer("BorderStyle", 0); v >= 0 && v <= 6) p->SetBorderStyle(static_cast<TPenStyle>(v));
  if (int v = integer("FitToPage", 0); v >= 0 && v <= 4) p->SetFitToPage(static_cast<TFitToPage>(v));
  p->SetDate(PositionOf(integer("Date", 0)));
  p->SetPageNr(PositionOf(integer("PageNr", 0)));
  p->SetTitle(PositionOf(integer("Title", 0)));
  p->SetTime(PositionOf(integer("Time", 0)));
  p->SetFooterSize(length("FooterSize", 100));
  p->SetHeaderSize(length("HeaderSize", 100));
  p->SetLeftSize(length("LeftSize", 100));
  p->SetRightSize(length("RightSize", 100));
  LoadFont(&ini, Section, "Font", p->Font());
  LoadFont(&ini, Section, "HeaderFont", p->HeaderFont());
  LoadFont(&ini, Section, "FooterFont", p->FooterFont());
  p->TitleLines()->SetText(CLFToLF(text("TitleLines")));
  if (int v = integer("Orientation", 0); v == 0 || v == 1)
    p->SetOrientation(static_cast<TPrinterOrientation>(v));
}
