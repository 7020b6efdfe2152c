// Text helpers shared by every grid unit: the line-break codings with which
// multi-line cell texts travel through the grid's own file, CSV, the
// tilde-coded CSV mode, the clipboard and spreadsheets; tokens and positions;
// the kind of a cell text and of its value; the row filter's matcher; dates;
// proper case; and the tag helpers that add or remove mini-HTML marks.
// Texts are bytes (Windows-1252); positions are 1-based as callers count.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/localefmt.h"
#include "platform/core/sysutils.h"
#include "platform/gui/graphics.h"
#include "platform/gui/grids.h"

enum TTextType { ttText, ttHTML, ttRTF, ttFormula, ttURL };
enum TAutoType { atNumeric, atFloat, atString, atDate, atTime };

namespace gridtext {

// The locale the grid reads (the class library's globals). Tests may change
// them; the grid never does.
using TFormatSettings = ::TFormatSettings;
inline TFormatSettings& FormatSettings() {
  return ::FormatSettings();
}

}  // namespace gridtext

// Line-break codings.
AnsiString LfToFile(AnsiString s);
AnsiString FileToLf(AnsiString s, bool multiLine);
void LineFeedsToCSV(AnsiString& s);
void CSVToLineFeeds(AnsiString& s);
void LineFeedsToJava(AnsiString& s);
void JavaToLineFeeds(AnsiString& s);
AnsiString LFToCLF(const AnsiString& s);
AnsiString CLFToLF(const AnsiString& s);
AnsiString LineFeedsToXLS(const AnsiString& s);
AnsiString HTMLLineBreaks(const AnsiString& s);
AnsiString LineBreaksToBR(const AnsiString& s, bool convertCR);

// Lines and tokens.
AnsiString GetNextLine(AnsiString& s, bool multiLine);
int LinesInText(const AnsiString& s, bool multiLine);
AnsiString GetToken(AnsiString& s, const AnsiString& sep);
int VarPos(const AnsiString& sub, const AnsiString& s, int& pos);
int FIPos(const AnsiString& sub, const AnsiString& s);
// The character set is given as the string of its members.
char FirstChar(const AnsiString& chars, const AnsiString& s);
// The index of the first ch at or after `from` that is not one of a doubled
// pair (pairs taken from the left), or npos.
size_t SingleCharFrom(char ch, const AnsiString& s, size_t from);
// SingleCharFrom from the start, counted from 1; 0 for none.
int SinglePos(char ch, const AnsiString& s);
// How many ch stand alone (not in a doubled pair).
int NumSingleChar(char ch, const AnsiString& s);
// Each pair of ch becomes one ch (the inside of a quoted CSV field back to
// its text); a ch without a partner stays.
AnsiString DoubleToSingleChar(char ch, const AnsiString& s);
AnsiString StringListToText(const TStrings* list);
void StringToPassword(AnsiString& s, char ch);
void StringToOem(AnsiString& s);
void OemToString(AnsiString& s);
AnsiString RectString(const TRect& r);
inline int Max(int a, int b) {
  return a > b ? a : b;
}
inline int Min(int a, int b) {
  return a < b ? a : b;
}
bool IsInGridRect(const TGridRect& rect, int col, int row);
bool NameToCell(const AnsiString& name, TPoint& point);

// URLs and text kinds.
bool IsURL(const AnsiString& s);
void StripURLProtocol(AnsiString& s);
TTextType TextType(AnsiString s, bool htmlEnabled);
TAutoType IsType(const AnsiString& s);
AnsiString RemoveSeps(const AnsiString& s);
AnsiString FixDecimalSeparator(AnsiString s);
AnsiString HTMLColor(TColor color);

// Dates.
TDateTime StrToShortdateUS(const AnsiString& s);
TDateTime StrToShortDateEU(const AnsiString& s);
bool ParseFilterDate(const AnsiString& s, TDateTime& date);
TDateTime GetNextDate(TDateTime base, int years, int months, int days, TDateTime step);

// Filter matching.
bool MatchStrEx(AnsiString filter, const AnsiString& value, bool caseSensitive);
bool MatchStr(const AnsiString& pattern, const AnsiString& value, bool caseSensitive);
bool Matches(const AnsiString& pattern, const AnsiString& value);

AnsiString ShiftCase(const AnsiString& s);

// Drawing. The bitmap's top-left pixel colour is its transparent colour:
// it is replaced by color and the result copied (stretched) into rect.
class TBitmap;
class TControl;
void DrawBitmapTransp(TCanvas* canvas, const TBitmap* bitmap, TColor color, const TRect& rect);
// The same for a bitmap resource of the program, by name.
void DrawBitmapResourceTransp(TCanvas* canvas, TColor color, const TRect& rect, const AnsiString& name);
// A red wavy underline under characters errStart .. errStart + errLength - 1
// (0-based) of a single-line text shown in rect in the canvas font.
void DrawErrorLines(TControl* control, TCanvas* canvas, const AnsiString& text, const TRect& rect,
                    int yOffset, int errStart, int errLength);

// Tag helpers of cell text.
AnsiString StripHTMLTags(const AnsiString& s);
AnsiString StripTags(const AnsiString& s);
int VisibleToRawPos(const AnsiString& s, int n);
int FindWordFrom(const AnsiString& word, const AnsiString& text, int start, int& pos, bool caseSensitive);
AnsiString WrapInTag(const AnsiString& s, const AnsiString& word, const AnsiString& tag, bool caseSensitive);
AnsiString RemoveTag(const AnsiString& s, const AnsiString& tag);

// Upper case by the locale's rules (Windows-1252 letters included).
AnsiString AnsiUpper(const AnsiString& s);

// Number and date texts as the runtime parses and writes them (whole text,
// "." as decimal point for the number parser).
bool TryStrToFloatDot(std::string_view s, double& value);
bool TryStrToDateLocale(const AnsiString& s, TDateTime& value);
bool TryStrToTimeLocale(const AnsiString& s, TDateTime& value);
AnsiString DateToStrLocale(TDateTime value);
AnsiString TimeToStrLocale(TDateTime value);
