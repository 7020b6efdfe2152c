// The renderer keeps its state in one object for the duration of a call. The
// remaining text is walked by position rather than cut from the front, so a
// long text costs time in proportion to its length. Fonts are tracked per
// pass and carried from line to line; everything a tag switches is put back
// between the two passes of a line, so that the second pass sees the line
// exactly as the first one did.
#include "grid/minihtml.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>

#include "grid/picturecontainer.h"
#include "platform/gui/qtext.h"
#include "platform/gui/textdraw.h"

namespace {

// Flags of every text run: a single line, aligned to the bottom of its rectangle so that runs of
// different heights sit on the line's bottom, with tabs expanded.
constexpr uint32_t kTextFlags = DT_SINGLELINE | DT_BOTTOM | DT_EXPANDTABS | DT_EXTERNALLEADING;

// Rotation per canvas in tenths of a degree, kept beside the canvas rather than in its font.
// SelectRotatedFont sets it, RestoreFont puts it back, and DrawRun reads it through
// CanvasFontOrientation. A canvas with no entry draws unrotated.
std::map<const TCanvas*, int>& Rotations() {
  static std::map<const TCanvas*, int> r;
  return r;
}

// LF characters are dropped and each CR becomes a line break tag.
AnsiString CRToBR(const AnsiString& s) {
  AnsiString out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\r')
      out += "<BR>";
    else if (c != '\n')
      out += c;
  }
  return out;
}

bool StartsWith(const AnsiString& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Only ASCII letters are raised. A position past the end gives '\0', so a short tag such as "<>"
// falls through to the default case of Tag.
char UpperAt(const AnsiString& s, size_t i) {
  if (i >= s.size()) return '\0';
  char c = s[i];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Matches are searched in upper-cased copies, while the pieces between them are copied from s, so
// the rest of the text keeps its case. Inserted text is never searched again, because the search
// goes on after each match.
void ReplaceAllNoCase(AnsiString& s, const AnsiString& find, const AnsiString& repl) {
  AnsiString upper = UpperCase(s), key = UpperCase(find);
  AnsiString out;
  size_t from = 0, at;
  bool any = false;
  while ((at = upper.find(key, from)) != AnsiString::npos) {
    out.append(s, from, at - from);
    out += repl;
    from = at + key.size();
    any = true;
  }
  // With no match s is left as it was, without a copy.
  if (!any) return;
  out.append(s, from, AnsiString::npos);
  s = out;
}

// Replaces every occurrence (case-insensitive) of each entity in order; true
// when anything changed. Replacing all at once gives what replacing the first
// occurrence sweep after sweep gives, in far fewer sweeps.
bool SweepEntities(AnsiString& s) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&amp;", "&&"},    {"&quot;", "\""},   {"&sect;", "\xA7"},  {"&permil;", "\x89"}, {"&reg;", "\xAE"},
      {"&copy;", "\xA9"}, {"&para;", "\xB6"}, {"&trade;", "\x99"}, {"&euro;", "\x80"}};
  // The copy lets the caller sweep until nothing changes. Example: "&amp;quot;" becomes "&&quot;"
  // through the first entity and then "&\"" through "&quot;" in the same sweep; the next sweep
  // changes nothing and ends the loop.
  AnsiString before = s;
  for (const auto& [find, repl] : kEntities) ReplaceAllNoCase(s, find, repl);
  return s != before;
}

// The value of an attribute in an upper-cased tag: after the name and "=",
// between double quotes (a missing closing quote takes the rest of the tag),
// or up to the next blank or ">". Empty when the attribute is absent.
bool AttrValue(const AnsiString& upper, const AnsiString& original, const char* name, AnsiString& value) {
  // The name is found anywhere in the tag, so "COLOR" would also match inside "BGCOLOR". Example:
  // for <FONT color="red"> and " COLOR", p stops after the quote at 13, the closing quote is at
  // 16, and the value is "red", cut from the original so its case is kept.
  size_t at = upper.find(name);
  if (at == AnsiString::npos) return false;
  size_t p = at + std::char_traits<char>::length(name);
  while (p < upper.size() && upper[p] == ' ') ++p;
  if (p < upper.size() && upper[p] == '=') ++p;
  while (p < upper.size() && upper[p] == ' ') ++p;
  size_t end;
  if (p < upper.size() && upper[p] == '"') {
    ++p;
    end = upper.find('"', p);
    if (end == AnsiString::npos) end = upper.find('>', p);
  } else {
    end = upper.find_first_of(" >", p);
  }
  if (end == AnsiString::npos) end = upper.size();
  value = original.substr(p, end - p);
  return true;
}

// Accepts only a whole decimal text within int range. strtol skips leading blanks, so " 5" passes,
// while "5 ", "5px" and "" fail.
bool CleanInt(const AnsiString& s, int& value) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

// Offsets and sizes written in the markup are kept within what any page can
// show, so that adding them to positions and widths never overflows.
constexpr int kMaxMarkupPixels = 32767;

// Example: WIDTH=100000 becomes 32767, and -40000 becomes -32767.
int MarkupPixels(int n) {
  return std::clamp(n, -kMaxMarkupPixels, kMaxMarkupPixels);
}

// A value starting with '#' is read as hex; any other value is looked up by lower-cased name, and
// an unknown name gives 0.
TColor ParseColor(const AnsiString& value) {
  if (!value.empty() && value[0] == '#') return HexToColor(value);
  return ColorNameToColor(LowerCase(value));
}

// One object per RenderMiniHTML call. The reference members write straight into the caller's
// output parameters; the fields below are grouped by how long their values live.
struct Renderer {
  TCanvas* cv;
  TRect bounds;
  TImageList* images;
  // px and py are the point tested against links and images, in the canvas's coordinates.
  int px, py, focusIndex, hoverIndex, shadowOffset;
  bool hitTestOnly, measureOnly, printing, selected, blinkVisible, hoverOnly, wordWrap;
  double printScale;
  TColor linkColor, hoverBack, hoverText, shadowColor;
  AnsiString& linkAtPoint;
  AnsiString& plainText;
  AnsiString& focusedLink;
  int& extentX;
  int& extentY;
  int& anchorCount;
  int& anchorIndexAtPoint;
  TRect& anchorRectAtPoint;
  THTMLPictureCache* cache;
  TPictureContainer* container;

  // Across lines.
  TFont baseFont{};
  // The brush colour on entry, or clNone when the brush was clear. Blink-hidden text and the area
  // behind animated pictures are painted in it, or in clWindow when it is clNone.
  TColor bgColor = clNone;
  // align is 0 for left, 1 for right and 2 for center, as set by <P ALIGN> and kept for the
  // following lines. imageHitNumber is the number of the image under the point inside a link; that
  // image later shows its ALT source.
  int align = 0, indent = 0, listLevel = 0, anchorCounter = 0, imageCounter = 0, imageHitNumber = -1;
  bool inAnchor = false, anchorStyled = false, anchorHit = false;
  AnsiString anchorTarget{};
  TRect anchorStart{};
  int anchorStartLine = 0;
  bool shadow = false, hidden = false, errorLine = false, paraBg = false;
  // Colours saved when a tag changes the font or brush, so that the closing tag can put them back;
  // clNone stands for a clear brush.
  TColor fontBrush = clNone, hiFont = clNone, hiBrush = clNone, paraBrush = clNone;
  TColor anchorBrush = clNone, anchorFont = clNone;
  bool focusOpen = false;
  TRect focusRect{};
  TSavedFont rotation{};
  int lineNo = 0;

  // Per line.
  int lineHeight = 0, lineWidth = 0, subExtra = 0, supExtra = 0, imgOffset = 0;
  bool sub = false, sup = false;

  // Per pass of a line.
  bool firstPass = true, hitPass = false, measure = true;
  TRect lineRect{}, run{};
  // brk marks a line-break tag, and overflow marks an item or image that has to start the next
  // line. hitA and hitI mark anchor text and a linked image under the point.
  bool brk = false, overflow = false, liSeen = false, hitA = false, hitI = false;
  AnsiString lineText{};

  // The height of one line of text in the current font; "gh" has both an ascender and a descender.
  int GhHeight() const { return cv->TextHeight("gh"); }
  bool Drawing() const { return !measure; }

  // The width comes from calculating a rectangle that starts empty, with the same flags that are
  // used for drawing.
  int RunWidth(const AnsiString& text) const {
    TRect r = Rect(0, 0, 0, 0);
    DrawText(cv, text, r, kTextFlags | DT_CALCRECT);
    return r.Width();
  }

  // Rotated text is drawn from the rectangle's left edge, with its top one text height above the
  // bottom. The flags and the rectangle's width are then not used.
  void DrawRun(const AnsiString& text, const TRect& r, uint32_t flags) {
    int angle = CanvasFontOrientation(cv);
    if (angle != 0) {
      DrawRotatedText(cv, r.Left, r.Bottom - cv->TextHeight(text), angle, text, TRect{});
      return;
    }
    TRect t = r;
    DrawText(cv, text, t, flags);
  }

  // The band spans the full width of bounds, and the pen takes the brush colour.
  void FillBand(int top, int bottom) {
    cv->Pen()->SetColor(cv->Brush()->Color());
    cv->FillRect(Rect(bounds.Left, top, bounds.Right, bottom));
  }

  // A brush counts as set only when its style is not clear and its colour is not clNone.
  bool BrushSet() const { return cv->Brush()->Style() != bsClear && cv->Brush()->Color() != clNone; }

  // Gives clNone for a clear brush, so that SetBrushOrClear can later restore either state.
  TColor BrushOrNone() const { return cv->Brush()->Style() == bsClear ? clNone : cv->Brush()->Color(); }

  void SetBrushOrClear(TColor c) {
    if (c == clNone) {
      cv->Brush()->SetColor(clNone);
      cv->Brush()->SetStyle(bsClear);
    } else {
      cv->Brush()->SetColor(c);
    }
  }

  // One line from text[pos..]; returns the raw text it took, tags included.
  AnsiString Line(const AnsiString& text, size_t& pos) {
    AnsiString raw;
    run = lineRect;
    // In the drawing pass the line's bottom already includes subExtra. Taking it off again puts
    // the runs' common bottom subExtra pixels higher, so a subscript moved down by subExtra stays
    // inside the line.
    lineRect.Bottom -= subExtra;
    run.Bottom = lineRect.Bottom;
    lineWidth = 0;
    int trailing = 0;
    brk = overflow = liSeen = hitA = hitI = false;
    lineText.clear();
    // A paragraph background still open from an earlier line is painted across this line before
    // its text.
    if (paraBg && Drawing()) FillBand(lineRect.Top, lineRect.Top + lineHeight);
    // A focused link that continues from the previous line starts its focus rectangle again at
    // this line's left.
    if (focusOpen && Drawing()) focusRect.Left = lineRect.Left + 1;
    while (pos < text.size() && !brk && !overflow) {
      size_t lt = text.find('<', pos);
      size_t end = lt == AnsiString::npos ? text.size() : lt;
      // With word wrap a run ends after its first blank, so a line can break between words.
      // Example: "ab cd<B>" gives the runs "ab " and "cd".
      if (wordWrap) {
        size_t sp = text.find(' ', pos);
        if (sp != AnsiString::npos && sp < end) end = sp + 1;
      }
      if (end > pos) {
        AnsiString rawRun = text.substr(pos, end - pos);
        AnsiString vis = rawRun;
        // Entities are decoded only for measuring and drawing. raw keeps the coded text, which the
        // drawing pass reads again.
        if (vis.find('&') != AnsiString::npos) {
          ReplaceAllNoCase(vis, "&nbsp;", " ");
          ReplaceAllNoCase(vis, "&lt;", "<");
          ReplaceAllNoCase(vis, "&gt;", ">");
        }
        // Every run can raise the line's height. Subscript and superscript runs add a quarter of
        // their height as extra room; a 16-pixel run gives 4.
        int h = cv->TextHeight(vis);
        lineHeight = std::max(lineHeight, h);
        if (sub) subExtra = std::max(subExtra, h / 4);
        if (sup) supExtra = std::max(supExtra, h / 4);
        // Hidden text goes into the plain text but takes no width.
        if (hidden) {
          if (firstPass) plainText += vis;
          pos = end;
          raw += rawRun;
        } else {
          int w = RunWidth(vis);
          if (measure) {
            lineWidth += w;
            // A hit needs the point strictly inside the run's vertical span and horizontally
            // within the run just added, counted from the line's left.
            if (hitPass && inAnchor && py > run.Top && py < run.Bottom &&
                px - lineRect.Left >= lineWidth - w && px - lineRect.Left <= lineWidth) {
              hitA = true;
              linkAtPoint = anchorTarget;
              anchorHit = true;
            }
          } else {
            DrawTextRun(vis, w, h);
          }
          bool consume = true;
          // Only the layout pass decides breaks. The drawing pass replays raw, which already fits.
          if (firstPass) {
            int avail = lineRect.Right - lineRect.Left;
            // A run fits while the line is still narrower than the room, or when the run alone is
            // at least as wide as the room and could not fit on any line. Example: room 100, w
            // 120, lineWidth 120 counts as fitting.
            bool fits = lineWidth < avail || w >= avail;
            // When the line so far does not end in a blank, the run continues the same word and
            // stays with it.
            if (!fits && !lineText.empty() && lineText.back() != ' ') fits = true;
            if (!fits && wordWrap) {
              // The run's width is taken back, and pos stays put, so the run begins the next line.
              lineWidth -= w;
              brk = true;
              consume = false;
            } else if (!fits) {
              // Without word wrap this run ends the layout: it is kept, and everything after it is
              // neither laid out nor added to the plain text.
              raw += rawRun;
              plainText += vis;
              pos = text.size();
              break;
            }
          }
          if (consume) {
            if (firstPass) plainText += vis;
            pos = end;
            raw += rawRun;
            lineText += vis;
            trailing = !vis.empty() && vis.back() == ' ' ? cv->TextWidth(" ") : 0;
          }
        }
      }
      if (brk || pos >= text.size() || text[pos] != '<') continue;
      // Fewer than three characters cannot hold a tag such as "<B>", so the rest of the text is
      // dropped.
      if (text.size() - pos < 3) {
        pos = text.size();
        break;
      }
      size_t gt = text.find('>', pos);
      // A tag with no closing '>' takes the rest of the text.
      size_t tagEnd = gt == AnsiString::npos ? text.size() : gt + 1;
      AnsiString tag = text.substr(pos, tagEnd - pos);
      Tag(tag);
      // A tag that overflows, such as a second <LI> or an image that does not fit, is not taken.
      // pos stays on its '<', so it begins the next line.
      if (overflow) break;
      raw += tag;
      pos = tagEnd;
    }
    lineWidth -= trailing;
    extentX = std::max(extentX, lineWidth);
    // Draws the part of a focused link on this line, up to the line's end. CloseAnchor draws the
    // part where the link ends.
    if (focusOpen && Drawing()) {
      TRect f = focusRect;
      f.Right = lineRect.Left + lineWidth;
      f.Bottom = lineRect.Bottom - imgOffset;
      f.Top = f.Bottom - GhHeight();
      cv->DrawFocusRect(f);
    }
    return raw;
  }

  void DrawTextRun(const AnsiString& vis, int w, int h) {
    TRect tr = run;
    // Right is kept at least at Left, so a run that starts past the line's right edge still gets a
    // rectangle of zero or more width.
    tr.Right = std::max(lineRect.Right, tr.Left);
    if (sup) tr.Bottom -= supExtra;
    if (sub) tr.Bottom += subExtra;
    // imgOffset lifts the text when a top- or middle-aligned image on this line is taller than the
    // text.
    tr.Bottom -= imgOffset;
    if (BrushSet()) cv->FillRect(Rect(tr.Left, tr.Bottom - h, std::min(tr.Left + w, tr.Right), tr.Bottom));
    // Without word wrap a run too wide for the line is cut with an ellipsis.
    uint32_t flags = kTextFlags | (wordWrap ? 0 : DT_END_ELLIPSIS);
    // The shadow is drawn first, offset down and right in the shadow colour, and the font colour
    // is restored before the text itself is drawn.
    if (shadow) {
      TColor keep = cv->Font()->Color();
      cv->Font()->SetColor(shadowColor);
      TRect sr = tr;
      OffsetRect(sr, shadowOffset, shadowOffset);
      DrawRun(vis, sr, flags);
      cv->Font()->SetColor(keep);
    }
    DrawRun(vis, tr, flags);
    // In the drawing pass lineWidth grows here rather than in Line.
    lineWidth += w;
    // anchorCounter counts anchors already opened, so anchorCounter - 1 is the 0-based index of
    // the current anchor.
    if (inAnchor && anchorCounter - 1 == focusIndex) focusedLink = anchorTarget;
    if (errorLine) {
      int bottom = lineRect.Bottom;
      // The zigzag starts on an even x and takes its phase from x % 4, so runs drawn one after
      // another join up. Example: run.Left 13 and w 10 give points at x 12, 14, ... 22, one pixel
      // below and one above the bottom in turn.
      int x = run.Left & ~1;
      int right = std::min(run.Left + w, tr.Right);
      std::vector<TPoint> zig;
      bool down = x % 4 == 0;
      while (x <= right) {
        zig.push_back(Point(x, down ? bottom + 1 : bottom - 1));
        down = !down;
        x += 2;
      }
      if (zig.size() >= 2) {
        TColor keep = cv->Pen()->Color();
        int keepWidth = cv->Pen()->Width();
        cv->Pen()->SetColor(clRed);
        cv->Pen()->SetWidth(1);
        cv->Polyline(zig);
        cv->Pen()->SetColor(keep);
        cv->Pen()->SetWidth(keepWidth);
      }
    }
    // The next run starts where this one ended.
    run.Left += w;
    run.Top = lineRect.Top;
    run.Bottom = lineRect.Bottom;
  }

  void Tag(const AnsiString& tag) {
    // Tags are told apart by their first one or two letters after '<' (c1 and c2), so any tag with
    // those letters takes the same branch.
    AnsiString upper = UpperCase(tag);
    char c1 = UpperAt(upper, 1), c2 = UpperAt(upper, 2);
    TFont* f = cv->Font();
    switch (c1) {
      case 'A':
        OpenAnchor(tag);
        break;
      case 'B':
        if (c2 == 'R') {
          // <BR> ends the line and adds a CR to the plain text.
          brk = true;
          if (firstPass) plainText += "\r";
        } else if (c2 == 'L') {
          // While blink is off the text is drawn in the background colour, so it is invisible but
          // still takes up its space.
          if (!blinkVisible) f->SetColor(bgColor == clNone ? clWindow : bgColor);
        } else if (c2 == 'O') {
          Body(upper, tag);
        } else {
          f->SetStyle(f->Style() + TFontStyles{fsBold});
        }
        break;
      case 'E':
        if (Drawing()) errorLine = true;
        break;
      case 'F':
        Font(upper, tag);
        break;
      case 'H':
        // <HR> ends the line and, when drawing, rules a black line at the run's bottom across the
        // line.
        if (c2 == 'R') {
          brk = true;
          if (Drawing()) {
            TColor keep = cv->Pen()->Color();
            cv->Pen()->SetColor(clBlack);
            cv->MoveTo(lineRect.Left, run.Bottom);
            cv->LineTo(lineRect.Right, run.Bottom);
            cv->Pen()->SetColor(keep);
          }
        } else if (c2 == 'I' && Drawing()) {
          // Saves the font and brush colours so that </HI> can put them back.
          hiFont = f->Color();
          hiBrush = BrushOrNone();
          cv->Brush()->SetColor(clHighlight);
          f->SetColor(clHighlightText);
        }
        break;
      case 'I':
        if (c2 == 'M') {
          Image(upper, tag);
        } else if (c2 == 'N') {
          // The X attribute moves the next run to an absolute x from the bounds' left, and only
          // forward. Example: lineWidth 30 and X=50 give lineWidth 50 and run.Left = bounds.Left +
          // 50.
          size_t x = upper.find('X');
          AnsiString value;
          int n;
          if (x != AnsiString::npos && AttrValue(upper.substr(x), tag.substr(x), "X", value) &&
              CleanInt(value, n) && MarkupPixels(n) > lineWidth) {
            n = MarkupPixels(n);
            lineWidth = n;
            run.Left = bounds.Left + n;
          }
        } else {
          f->SetStyle(f->Style() + TFontStyles{fsItalic});
        }
        break;
      case 'L':
        ListItem();
        break;
      case 'P':
        Paragraph(upper, tag);
        break;
      case 'R': {
        // The angle is read after the first 'A' from the tag's third character on, so that letter
        // has to begin the attribute. SelectRotatedFont stores the angle in tenths.
        size_t a = upper.find('A', 2);
        AnsiString value;
        if (a != AnsiString::npos && AttrValue(upper.substr(a), tag.substr(a), "A", value))
          SelectRotatedFont(cv, ValToInt(value), rotation);
        break;
      }
      case 'S':
        // <SUB> and <SUP> are matched in full; any other S tag with H second sets shadow, and the
        // rest set strike-out.
        if (StartsWith(upper, "<SUB>"))
          sub = true;
        else if (StartsWith(upper, "<SUP>"))
          sup = true;
        else if (c2 == 'H')
          shadow = true;
        else
          f->SetStyle(f->Style() + TFontStyles{fsStrikeOut});
        break;
      case 'U':
        // "<U>" underlines; any longer U tag opens one more list level.
        if (c2 == '>')
          f->SetStyle(f->Style() + TFontStyles{fsUnderline});
        else
          ++listLevel;
        break;
      case 'Z':
        // The text stays hidden until a tag beginning with "</Z".
        hidden = true;
        break;
      case '/':
        CloseTag(upper);
        break;
      default:
        break;
    }
  }

  void CloseTag(const AnsiString& upper) {
    TFont* f = cv->Font();
    // c2 is the first letter after "</".
    char c2 = UpperAt(upper, 2), c3 = UpperAt(upper, 3);
    switch (c2) {
      case 'A':
        CloseAnchor();
        break;
      case 'B':
        // "</B>" removes bold; any longer </B tag gives back the base font colour.
        if (c3 == '>')
          f->SetStyle(f->Style() - TFontStyles{fsBold});
        else
          f->SetColor(baseFont.Color());
        break;
      case 'E':
        if (Drawing()) errorLine = false;
        break;
      case 'F':
        // Name and height go back to the base font, undoing FACE and SIZE. Colour and brush are
        // restored only when drawing and not selected, matching where Font changed them.
        f->SetName(baseFont.Name());
        f->SetHeight(baseFont.Height());
        if (Drawing() && !selected) {
          f->SetColor(baseFont.Color());
          SetBrushOrClear(fontBrush);
        }
        break;
      case 'H':
        if (Drawing()) {
          f->SetColor(hiFont == clNone ? baseFont.Color() : hiFont);
          SetBrushOrClear(hiBrush);
        }
        break;
      case 'I':
        f->SetStyle(f->Style() - TFontStyles{fsItalic});
        break;
      case 'P':
        // </P> ends the line and, when drawing, puts back the brush saved by <P BGCOLOR>.
        brk = true;
        if (Drawing()) {
          SetBrushOrClear(paraBrush);
          paraBg = false;
        }
        break;
      case 'R':
        RestoreFont(cv, rotation);
        break;
      case 'S':
        if (c3 == 'U') {
          // Any closing tag starting with "</SU" clears subscript and superscript together.
          sub = sup = false;
        } else if (c3 == 'H') {
          shadow = false;
        } else {
          f->SetStyle(f->Style() - TFontStyles{fsStrikeOut});
        }
        break;
      case 'U':
        if (c3 == '>') {
          f->SetStyle(f->Style() - TFontStyles{fsUnderline});
        } else if (listLevel > 0) {
          --listLevel;
        } else {
          f->SetStyle(f->Style() - TFontStyles{fsUnderline});
        }
        break;
      case 'Z':
        hidden = false;
        break;
      default:
        break;
    }
  }

  void OpenAnchor(const AnsiString& tag) {
    TFont* f = cv->Font();
    // The counter is still 0-based here, as focusIndex is. After the increment it is 1-based, as
    // hoverIndex is.
    if (Drawing() && anchorCounter == focusIndex) {
      focusOpen = true;
      focusRect = Rect(run.Left, lineRect.Top, run.Left, lineRect.Bottom);
    }
    ++anchorCounter;
    bool hovered = hoverOnly && anchorCounter == hoverIndex;
    // With hover-only links, only the hovered link gets the underline and the hover colours.
    anchorStyled = !hoverOnly || hovered;
    if (anchorStyled) {
      f->SetStyle(f->Style() + TFontStyles{fsUnderline});
      if (hoverBack != clNone) {
        anchorBrush = BrushOrNone();
        if (Drawing()) cv->Brush()->SetColor(hoverBack);
      }
      if (hoverText != clNone) {
        anchorFont = f->Color();
        f->SetColor(hoverText);
      }
    }
    if (!selected && !(hovered && hoverText != clNone)) f->SetColor(linkColor);
    // The target is the text between the first two double quotes; a missing closing quote takes
    // the rest of the tag. Example: <A href="x.htm"> gives "x.htm".
    size_t q1 = tag.find('"');
    size_t q2 = q1 == AnsiString::npos ? AnsiString::npos : tag.find('"', q1 + 1);
    if (q1 == AnsiString::npos)
      anchorTarget.clear();
    else
      anchorTarget = tag.substr(q1 + 1, (q2 == AnsiString::npos ? tag.size() : q2) - q1 - 1);
    inAnchor = true;
    anchorHit = false;
    // Where the link starts, for the hit rectangle built in CloseAnchor.
    anchorStart = Rect(lineRect.Left + lineWidth, lineRect.Top, 0, 0);
    anchorStartLine = lineNo;
  }

  void CloseAnchor() {
    TFont* f = cv->Font();
    if (anchorStyled) {
      f->SetStyle(f->Style() - TFontStyles{fsUnderline});
      if (hoverBack != clNone && Drawing()) SetBrushOrClear(anchorBrush);
      if (hoverText != clNone) f->SetColor(anchorFont);
    }
    // Selected text keeps its colour; otherwise the base colour comes back.
    if (!selected) f->SetColor(baseFont.Color());
    anchorStyled = false;
    inAnchor = false;
    if (anchorHit && hitPass) {
      // The hit rectangle starts where the link began when it began on this line, or else at this
      // line's left, and ends at the current width of this line.
      bool sameLine = anchorStartLine == lineNo;
      anchorRectAtPoint =
          Rect(sameLine ? anchorStart.Left : lineRect.Left, sameLine ? anchorStart.Top : lineRect.Top,
               lineRect.Left + lineWidth, lineRect.Bottom);
      anchorIndexAtPoint = anchorCounter;
      anchorHit = false;
    }
    if (focusOpen && anchorCounter - 1 == focusIndex) {
      focusOpen = false;
      if (Drawing()) {
        TRect r = focusRect;
        r.Right = run.Left;
        r.Bottom = lineRect.Bottom - imgOffset;
        r.Top = r.Bottom - GhHeight();
        // The closing part of the focus rectangle is widened by one pixel on each side.
        InflateRect(r, 1, 0);
        cv->DrawFocusRect(r);
      }
    }
  }

  void Body(const AnsiString& upper, const AnsiString& tag) {
    // Only the drawing pass paints the body's background.
    if (!Drawing()) return;
    AnsiString value;
    if (AttrValue(upper, tag, "BACKGROUND", value)) {
      THTMLPicture* pic = FindPicture(UpperCase(value), value);
      if (pic && !pic->Empty() && pic->Width() > 0 && pic->Height() > 0) {
        QPainter* p = cv->Handle();
        if (p) p->save();
        if (p)
          p->setClipRect(QRect(bounds.Left, bounds.Top, bounds.Width(), bounds.Height()), Qt::IntersectClip);
        // The picture is tiled from the bounds' top-left, clipped to bounds.
        for (int y = bounds.Top; y < bounds.Bottom; y += pic->Height())
          for (int x = bounds.Left; x < bounds.Right; x += pic->Width())
            pic->Draw(cv, Bounds(x, y, pic->Width(), pic->Height()));
        if (p) p->restore();
      }
    }
    if (AttrValue(upper, tag, "BGCOLOR", value)) {
      // Names containing "CL" and hex values containing '#' set the brush; any other value leaves
      // it as it is, and the bounds are filled anyway.
      AnsiString u = UpperCase(value);
      if (u.find("CL") != AnsiString::npos)
        cv->Brush()->SetColor(ColorNameToColor(LowerCase(value)));
      else if (u.find('#') != AnsiString::npos)
        cv->Brush()->SetColor(HexToColor(value.substr(value.find('#'))));
      cv->FillRect(bounds);
    }
  }

  void Font(const AnsiString& upper, const AnsiString& tag) {
    TFont* f = cv->Font();
    AnsiString value;
    if (AttrValue(upper, tag, "FACE", value) && !value.empty()) f->SetName(value);
    // " COLOR" with its blank keeps "BGCOLOR" from matching. Selected text keeps its colours.
    if (!selected && AttrValue(upper, tag, " COLOR", value)) f->SetColor(ParseColor(value));
    if (Drawing() && !selected && AttrValue(upper, tag, "BGCOLOR", value)) {
      fontBrush = BrushOrNone();
      cv->Brush()->SetColor(ParseColor(value));
    }
    if (AttrValue(upper, tag, "SIZE", value)) {
      static const int kSizes[] = {8, 10, 12, 14, 16};
      int n = ValToInt(value);
      // SIZE 1 to 5 picks 8, 10, 12, 14 or 16 points, and other values are points themselves.
      // Example: SIZE=3 gives 12, SIZE=20 gives 20, and 0 or less is ignored.
      int points = n >= 1 && n <= 5 ? kSizes[n - 1] : n;
      // Sizes beyond what a screen can show are clamped rather than asking the
      // font engine for glyphs of many thousand pixels.
      if (points > 0) f->SetSize(std::min(points, 1000));
    }
  }

  void Paragraph(const AnsiString& upper, const AnsiString& tag) {
    AnsiString value;
    if (AttrValue(upper, tag, "ALIGN", value)) {
      AnsiString u = UpperCase(value);
      // RIGHT is tested before LEFT and CENTER, and the alignment holds for all following lines
      // until it changes.
      if (u.find("RIGHT") != AnsiString::npos)
        align = 1;
      else if (u.find("LEFT") != AnsiString::npos)
        align = 0;
      else if (u.find("CENTER") != AnsiString::npos)
        align = 2;
    }
    // The indent is added to all following lines, after alignment.
    if (AttrValue(upper, tag, "INDENT", value)) indent = MarkupPixels(ValToInt(value));
    if (AttrValue(upper, tag, "BGCOLOR", value)) {
      // An empty value means no paragraph background. While paraBg is set, Line fills each
      // following line until </P>.
      TColor c = value.empty() ? clNone : ParseColor(value);
      if (Drawing()) {
        paraBg = c != clNone;
        paraBrush = BrushOrNone();
        if (c != clNone) {
          cv->Brush()->SetColor(c);
          FillBand(lineRect.Top, lineRect.Top + lineHeight);
        }
      }
    }
  }

  void ListItem() {
    // A second item on the same line overflows, so each item starts a line of its own.
    if (liSeen) {
      overflow = true;
      return;
    }
    liSeen = true;
    // Each list level takes 12 pixels. The bullet goes in the last 12 of them, and the text
    // continues after it.
    lineWidth += listLevel * 12;
    // Outside any list an item has no room for a bullet; one would be drawn
    // left of the bounds, over whatever lies beside them.
    if (Drawing() && listLevel > 0) {
      int x = run.Left + (listLevel - 1) * 12;
      TRect r = Rect(x, run.Top, x + 12, run.Bottom - imgOffset);
      // The bullet of odd levels, a ring of even ones.
      DrawText(cv, listLevel % 2 == 1 ? "\x95" : "o", r, kTextFlags | DT_NOPREFIX | DT_NOCLIP);
      run.Left = x + 12;
    }
  }

  THTMLPicture* FindPicture(const AnsiString& upperSrc, const AnsiString& originalSrc) {
    // A source without ':' is looked up by its upper-cased name in the container, and one with ':'
    // but no "://" finds nothing.
    if (upperSrc.find(':') == AnsiString::npos) return container ? container->FindPicture(upperSrc) : nullptr;
    if (upperSrc.find("://") == AnsiString::npos || !cache) return nullptr;
    // The cache is keyed by the upper-cased source. A missing entry is added, loaded from the
    // source as written, and then looked up again.
    THTMLPicture* pic = cache->FindPicture(upperSrc);
    if (!pic) {
      pic = cache->AddPicture();
      try {
        pic->LoadFromURL(originalSrc);
      } catch (const Exception&) {
        // A resource or file that is no picture shows as nothing.
      }
      pic = cache->FindPicture(upperSrc);
    }
    return pic;
  }

  // Scales screen pixels to the canvas's resolution. Example: a 16-pixel icon on a canvas with six
  // times the screen's pixels per inch becomes 96.
  int ScaleX(int v) const { return MulDiv(v, CanvasPixelsPerInchX(cv), kScreenPixelsPerInch); }
  int ScaleY(int v) const { return MulDiv(v, CanvasPixelsPerInchY(cv), kScreenPixelsPerInch); }

  void Image(const AnsiString& upper, const AnsiString& tag) {
    ++imageCounter;
    AnsiString src, srcOriginal, value;
    if (AttrValue(upper, tag, "SRC", srcOriginal)) src = UpperCase(srcOriginal);
    if (imageCounter == imageHitNumber && AttrValue(upper, tag, "ALT", srcOriginal))
      src = UpperCase(srcOriginal);
    int width = AttrValue(upper, tag, "WIDTH", value) ? MarkupPixels(ValToInt(value)) : 0;
    int height = AttrValue(upper, tag, "HEIGHT", value) ? MarkupPixels(ValToInt(value)) : 0;
    int iw = 0, ih = 0;
    int x = run.Left, y = lineRect.Top;
    // "IDX:n" draws image n of the image list. When printing, it goes through a bitmap scaled by
    // printScale.
    if (StartsWith(src, "IDX:")) {
      int n = ValToInt(src.substr(4));
      if (images && n >= 0 && n < images->Count()) {
        iw = ScaleX(images->Width());
        ih = ScaleY(images->Height());
        if (Drawing()) {
          if (!printing) {
            images->Draw(cv, x, y, n, true);
          } else {
            TBitmap bmp;
            images->GetBitmap(n, &bmp);
            DrawBitmapDIB(cv,
                          Bounds(x, y, static_cast<int>(std::lround(iw * printScale)),
                                 static_cast<int>(std::lround(ih * printScale))),
                          &bmp);
          }
        }
      }
    } else if (StartsWith(src, "SSYS:") || StartsWith(src, "LSYS:")) {
      int size = 0;
      DrawShellFileIcon(cv, x, y, size, printScale, printing, Drawing(), src[0] == 'L',
                        srcOriginal.substr(5));
      iw = ScaleX(size);
      ih = ScaleY(size);
    } else if (!src.empty()) {
      THTMLPicture* pic = FindPicture(src, srcOriginal);
      if (pic && !pic->Empty()) {
        // WIDTH and HEIGHT stretch the picture only when both are at least 1; otherwise its own
        // largest frame size is used.
        bool sized = width >= 1 && height >= 1;
        iw = ScaleX(sized ? width : pic->GetMaxWidth());
        ih = ScaleY(sized ? height : pic->GetMaxHeight());
        if (Drawing()) {
          if (!sized) {
            // A picture with several frames gets its area filled first, with the background colour
            // or clWindow.
            if (pic->GetFrameCount() > 1) {
              TColor keep = cv->Brush()->Color();
              cv->Brush()->SetColor(bgColor == clNone ? clWindow : bgColor);
              cv->FillRect(Bounds(x, y, iw, ih));
              cv->Brush()->SetColor(keep);
            }
            pic->Draw(cv, Bounds(x, y, iw, ih));
          } else {
            bool keep = pic->Stretch();
            pic->SetStretch(true);
            pic->Draw(cv, Bounds(x, y, iw, ih));
            pic->SetStretch(keep);
          }
        }
      }
    }
    // A hit needs the point strictly right of the current line width and within the image, below
    // the line's top, inside a link.
    if (px - lineRect.Left > lineWidth && px - lineRect.Left < lineWidth + iw && py > lineRect.Top &&
        py < lineRect.Top + ih && inAnchor) {
      hitI = true;
      linkAtPoint = anchorTarget;
      imageHitNumber = imageCounter;
    }
    // In the layout pass an image that does not fit, is narrower than the line and is not the
    // line's first item moves to the next line. The counter is taken back, so the image is counted
    // once when it is laid out again.
    if (firstPass && lineWidth + iw > lineRect.Right - lineRect.Left && iw < lineRect.Right - lineRect.Left &&
        lineWidth > 0) {
      overflow = true;
      --imageCounter;
      return;
    }
    lineWidth += iw;
    run.Left += iw;
    lineHeight = std::max(lineHeight, ih);
    // Example: lineHeight 40 and gh 16 give imgOffset 24 for "TOP" and 12 for "MIDDLE".
    if (upper.find("ALIGN") != AnsiString::npos) {
      if (upper.find("\"TOP") != AnsiString::npos)
        imgOffset = lineHeight - GhHeight();
      else if (upper.find("\"MIDDLE") != AnsiString::npos)
        imgOffset = (lineHeight - GhHeight()) / 2;
    }
  }
};

}  // namespace

bool RenderMiniHTML(TCanvas* Canvas, const AnsiString& Source, const TRect& Bounds, TImageList* ImageList,
                    int PointX, int PointY, int FocusIndex, int HoverIndex, int ShadowOffset,
                    bool HitTestOnly, bool MeasureOnly, bool Printing, bool Selected, bool BlinkVisible,
                    bool HoverOnly, bool WordWrap, double PrintScale, TColor LinkColor, TColor HoverBackColor,
                    TColor HoverTextColor, TColor ShadowColor, AnsiString& LinkAtPoint, AnsiString& PlainText,
                    AnsiString& FocusedLink, int& ExtentX, int& ExtentY, int& AnchorCount,
                    int& AnchorIndexAtPoint, TRect& AnchorRectAtPoint, THTMLPictureCache* PictureCache,
                    TPictureContainer* PictureContainer) {
  // The outputs are cleared before the null check, so they are defined even when nothing is drawn.
  // The result is true when the point lies on link text or on a linked image.
  LinkAtPoint.clear();
  PlainText.clear();
  FocusedLink.clear();
  ExtentX = ExtentY = AnchorCount = 0;
  AnchorIndexAtPoint = -1;
  AnchorRectAtPoint = TRect{};
  if (!Canvas) return false;

  Renderer r{Canvas,       Bounds,          ImageList,          PointX,
             PointY,       FocusIndex,      HoverIndex,         ShadowOffset,
             HitTestOnly,  MeasureOnly,     Printing,           Selected,
             BlinkVisible, HoverOnly,       WordWrap,           PrintScale,
             LinkColor,    HoverBackColor,  HoverTextColor,     ShadowColor,
             LinkAtPoint,  PlainText,       FocusedLink,        ExtentX,
             ExtentY,      AnchorCount,     AnchorIndexAtPoint, AnchorRectAtPoint,
             PictureCache, PictureContainer};
  TBrush savedBrush;
  savedBrush.Assign(*Canvas->Brush());
  TPen savedPen;
  savedPen.Assign(*Canvas->Pen());
  // The brush colour on entry is kept for hidden text. The brush is then cleared, so text is drawn
  // without a background until a tag sets one.
  r.bgColor = Canvas->Brush()->Style() == bsClear ? clNone : Canvas->Brush()->Color();
  Canvas->Brush()->SetColor(clNone);
  Canvas->Brush()->SetStyle(bsClear);
  r.baseFont.Assign(*Canvas->Font());
  // Each pass carries its own font state from line to line, so the drawing pass of a line starts
  // with the fonts the previous line left it.
  TFont measureFont, drawFont;
  measureFont.Assign(*Canvas->Font());
  drawFont.Assign(*Canvas->Font());
  TRect work = Bounds;
  work.Left += 1;

  AnsiString text = Source;
  // Entities are swept until nothing changes. The first "<#" tag is then unwrapped, and each CR
  // becomes <BR>.
  if (text.find('&') != AnsiString::npos)
    while (SweepEntities(text)) {
    }
  text = CRToBR(UnwrapHashTag(text));

  bool result = false;
  size_t pos = 0;
  while (pos < text.size()) {
    // Layout pass.
    Canvas->Font()->Assign(measureFont);
    r.lineHeight = r.GhHeight();
    r.subExtra = r.supExtra = r.imgOffset = 0;
    r.sub = r.sup = false;
    r.lineRect = work;
    // What the layout pass may change is saved here and put back before the drawing pass, so that
    // the drawing pass starts from the same state. With MeasureOnly there is no drawing pass, so
    // only the anchor flag and target are put back.
    struct Snapshot {
      bool inAnchor, anchorStyled, hidden, shadow, errorLine;
      AnsiString target;
      int anchorCounter, listLevel, imageCounter;
    } before{r.inAnchor,     r.anchorStyled,  r.hidden,    r.shadow,      r.errorLine,
             r.anchorTarget, r.anchorCounter, r.listLevel, r.imageCounter};
    r.firstPass = true;
    r.measure = true;
    // The layout pass tests the point only when it is the only pass.
    r.hitPass = MeasureOnly;
    size_t start = pos;
    AnsiString raw = r.Line(text, pos);
    if (pos == start) {
      // Nothing fitted at all (a run wider than any line can be after an
      // indent): the line takes its first character so that layout moves on.
      raw = text.substr(pos, 1);
      ++pos;
    }
    // Fonts left open by tags on this line carry over to the next line.
    measureFont.Assign(*Canvas->Font());
    AnchorCount = std::max(AnchorCount, r.anchorCounter);

    r.inAnchor = before.inAnchor;
    r.anchorTarget = before.target;
    if (!MeasureOnly) {
      r.anchorStyled = before.anchorStyled;
      r.hidden = before.hidden;
      r.shadow = before.shadow;
      r.errorLine = before.errorLine;
      r.anchorCounter = before.anchorCounter;
      r.listLevel = before.listLevel;
      r.imageCounter = before.imageCounter;
    }

    int lineWidth = r.lineWidth;
    TRect line = work;
    if (r.align == 1 && line.Right - lineWidth > line.Left) line.Left = line.Right - lineWidth;
    if (r.align == 2 && line.Right - line.Left - lineWidth > 0)
      line.Left += (line.Right - line.Left - lineWidth) / 2;
    line.Left += r.indent;
    line.Bottom = line.Top + r.lineHeight + r.subExtra + r.supExtra;

    if (!MeasureOnly) {
      Canvas->Font()->Assign(drawFont);
      r.firstPass = false;
      // In hit-test mode the second pass measures and tests the point without drawing; otherwise
      // it draws.
      r.measure = HitTestOnly;
      r.hitPass = HitTestOnly;
      r.lineRect = line;
      size_t rawPos = 0;
      r.Line(raw, rawPos);
      drawFont.Assign(*Canvas->Font());
      int gh = r.GhHeight();
      // Link text counts only when the point lies in the band one text height tall above the
      // line's bottom, less the image offset; an image hit counts anywhere on the image.
      if ((r.hitA && PointY > line.Bottom - r.imgOffset - gh && PointY < line.Bottom - r.imgOffset) || r.hitI)
        result = true;
    } else if (r.hitI) {
      result = true;
    }
    int advance = r.lineHeight + r.subExtra + r.supExtra;
    work.Top += advance;
    ExtentY += advance;
    ++r.lineNo;
    // Drawing stops below the bounds, while measuring walks the whole text so that the extents
    // cover all of it.
    if (work.Top > Bounds.Bottom && !MeasureOnly) break;
  }
  // An empty text still reports the height of one line.
  if (ExtentY == 0) ExtentY = r.GhHeight();
  AnchorCount = std::max(AnchorCount, r.anchorCounter);
  if (r.rotation.valid) RestoreFont(Canvas, r.rotation);
  Canvas->Brush()->Assign(savedBrush);
  Canvas->Pen()->Assign(savedPen);
  Canvas->Font()->Assign(r.baseFont);
  return result;
}

TColor ColorNameToColor(const AnsiString& name) {
  // Values are 0x00BBGGRR, so red is 0x0000FF.
  static const std::pair<const char*, TColor> kNamed[] = {
      {"clred", 0x0000FF},  {"clblack", 0x000000},  {"clblue", 0xFF0000},    {"clgreen", 0x008000},
      {"claqua", 0xFFFF00}, {"clyellow", 0x00FFFF}, {"clfuchsia", 0xFF00FF}, {"clwhite", 0xFFFFFF},
      {"cllime", 0x00FF00}, {"clsilver", 0xC0C0C0}, {"clgray", 0x808080},    {"clolive", 0x008080},
      {"clnavy", 0x800000}, {"clpurple", 0x800080}, {"clteal", 0x808000},    {"clmaroon", 0x000080}};
  for (const auto& [n, c] : kNamed)
    if (name == n) return c;
  static const char* const kSystem[] = {"clbackground",
                                        "clactivecaption",
                                        "clinactivecaption",
                                        "clmenu",
                                        "clwindow",
                                        "clwindowframe",
                                        "clmenutext",
                                        "clwindowtext",
                                        "clcaptiontext",
                                        "clactiveborder",
                                        "clinactiveborder",
                                        "clappworkspace",
                                        "clhighlight",
                                        "clhighlighttext",
                                        "clbtnface",
                                        "clbtnshadow",
                                        "clgraytext",
                                        "clbtntext",
                                        "clinactivecaptiontext",
                                        "clbtnhighlight",
                                        "cl3ddkshadow",
                                        "cl3dlight",
                                        "clinfotext",
                                        "clinfobk"};
  for (size_t i = 0; i < std::size(kSystem); ++i)
    if (name == kSystem[i]) return clSystemColor | static_cast<TColor>(i + 1);
  return 0;
}

int HexByteValue(const AnsiString& s) {
  if (s.size() < 2) return 0;
  // Expects upper-case hex digits. Example: "FF" gives 255, and a text shorter than 2 characters
  // gives 0.
  auto digit = [](char c) { return c < 'A' ? (c - '0') & 0xF : (c - 'A' + 10) & 0xF; };
  return digit(s[0]) * 16 + digit(s[1]);
}

TColor HexToColor(const AnsiString& s) {
  AnsiString u = UpperCase(s);
  // Short values are padded with '0' up to "#RRGGBB". Example: "#FF8000" gives r 255, g 128, b 0,
  // stored as 0x0080FF; "#F" reads as "#F00000".
  if (u.size() < 7) u.resize(7, '0');
  int r = HexByteValue(u.substr(1, 2)), g = HexByteValue(u.substr(3, 2)), b = HexByteValue(u.substr(5, 2));
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}

int PosNoCase(const AnsiString& sub, const AnsiString& s) {
  // 1-based position, ignoring case; 0 when not found.
  return Pos(UpperCase(sub), UpperCase(s));
}

// Skips leading blanks, reads an optional sign, then reads digits up to the first non-digit,
// stopping at INT32_MAX. Example: "12px" gives 12, and "" or "-" gives 0.
int ValToInt(const AnsiString& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i++] - '0');
    if (v > INT32_MAX) {
      v = INT32_MAX;
      break;
    }
  }
  return static_cast<int>(neg ? -v : v);
}

int PosAndStore(const AnsiString& sub, const AnsiString& s, int& pos) {
  pos = Pos(sub, s);
  return pos;
}

// Replaces the first match found regardless of case, taking as many characters as find has.
bool ReplaceFirst(const AnsiString& find, const AnsiString& repl, AnsiString& s) {
  int p = PosNoCase(find, s);
  if (p == 0) return false;
  s.replace(static_cast<size_t>(p - 1), find.size(), repl);
  return true;
}

// Only the first "<#" is unwrapped: its '<' and the next '>' are removed. Example: "x<#1>y"
// becomes "x#1y".
AnsiString UnwrapHashTag(const AnsiString& s) {
  size_t at = s.find("<#");
  if (at == AnsiString::npos) return s;
  AnsiString out = s;
  out.erase(at, 1);
  size_t gt = out.find('>', at);
  if (gt != AnsiString::npos) out.erase(gt, 1);
  return out;
}


void SelectRotatedFont(TCanvas* canvas, int angle, TSavedFont& saved) {
  if (!canvas) return;
  auto& table = Rotations();
  auto it = table.find(canvas);
  // The previous angle is saved for RestoreFont. Example: angle 90 is stored as 900.
  saved.orientation = it == table.end() ? 0 : it->second;
  saved.valid = true;
  table[canvas] = angle * 10;
}

void RestoreFont(TCanvas* canvas, TSavedFont& saved) {
  if (!canvas || !saved.valid) return;
  // A previous angle of 0 removes the entry, so the canvas draws unrotated again.
  if (saved.orientation == 0)
    Rotations().erase(canvas);
  else
    Rotations()[canvas] = saved.orientation;
  saved.valid = false;
}

int CanvasFontOrientation(const TCanvas* canvas) {
  auto it = Rotations().find(canvas);
  return it == Rotations().end() ? 0 : it->second;
}

void DrawBitmapDIB(TCanvas* canvas, const TRect& rect, TBitmap* bitmap) {
  // A null or empty bitmap draws nothing.
  if (!bitmap || bitmap->Empty()) return;
  gui::DrawImage(canvas, rect, bitmap->Image());
}

bool IsDirectoryPath(const AnsiString& path) {
  QFileInfo info(gui::ToQ(path));
  return info.exists() && info.isDir();
}

void DrawShellFileIcon(TCanvas* canvas, int x, int y, int& size, double scale, bool printing, bool draw,
                       bool large, const AnsiString& name) {
  // The size is reported even when nothing is drawn, so that layout can reserve room for the icon.
  size = large ? 32 : 16;
  if (!draw || !canvas) return;
  QFileIconProvider provider;
  QIcon icon;
  int index = 0;
  // A numeric name picks a generic icon type by its absolute value modulo 7; 8 gives the folder
  // icon. Any other name gives the icon of that file path.
  if (!name.empty() && CleanInt(name, index)) {
    static const QAbstractFileIconProvider::IconType kTypes[] = {
        QAbstractFileIconProvider::File,    QAbstractFileIconProvider::Folder,
        QAbstractFileIconProvider::Drive,   QAbstractFileIconProvider::Computer,
        QAbstractFileIconProvider::Desktop, QAbstractFileIconProvider::Trashcan,
        QAbstractFileIconProvider::Network};
    icon = provider.icon(kTypes[static_cast<size_t>(std::abs(index)) % std::size(kTypes)]);
  } else {
    icon = provider.icon(QFileInfo(gui::ToQ(name)));
  }
  if (icon.isNull()) return;
  QImage image = icon.pixmap(size, size).toImage();
  // When printing, the icon is drawn scaled by scale.
  if (printing) {
    int s = static_cast<int>(std::lround(size * scale));
    gui::DrawImage(canvas, Bounds(x, y, s, s), image);
  } else {
    gui::DrawImage(canvas, Bounds(x, y, size, size), image);
  }
}
