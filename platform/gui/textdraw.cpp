// Lines are laid out with Qt's font metrics of the canvas font; drawing goes
// through the canvas's painter, so off-screen images and printers work alike.
#include "platform/gui/textdraw.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

int DeviceDpi(const TCanvas* canvas, bool horizontal) {
  QPainter* p = canvas ? canvas->Handle() : nullptr;
  if (p && p->device()) {
    int type = p->device()->devType();
    if (type == QInternal::Printer || type == QInternal::Picture)
      return horizontal ? p->device()->logicalDpiX() : p->device()->logicalDpiY();
  }
  return kScreenPixelsPerInch;
}

struct Line {
  QString text;
  int width = 0;
};

// Removes the "&" prefixes: "&&" shows one ampersand, "&x" shows x.
QString StripPrefixes(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('&')) {
      if (i + 1 < s.size()) out += s[++i];
      continue;
    }
    out += s[i];
  }
  return out;
}

uint64_t measureCalls = 0;

// Every width the layout takes goes through here: the layout's cost is the
// number of these calls and the length of what they measure.
int Advance(const QFontMetrics& fm, const QString& s) {
  ++measureCalls;
  return fm.horizontalAdvance(s);
}

// Tab stops every eight average characters from the start of each line; a
// tab becomes the spaces that reach the next stop, at least one. The
// widths are worked out by adding the advances of the characters (in
// fractions of a pixel, as the glyphs advance), each character's measured
// once: one pass over the text, whatever its tabs. Width: the width of the
// text so worked out, -1 for a text of several lines or without tabs.
QString ExpandTabs(const QString& s, const QFont& font, const QFontMetrics& fm, qreal& Width) {
  Width = -1;
  if (!s.contains(QLatin1Char('\t'))) return s;
  const QFontMetricsF exact(font);
  const int tab = std::max(1, fm.averageCharWidth() * 8);
  std::array<qreal, 256> latin;
  latin.fill(-1);
  auto advance = [&](QChar c) {
    qreal* known = c.unicode() < latin.size() ? &latin[c.unicode()] : nullptr;
    if (known && *known >= 0) return *known;
    ++measureCalls;
    const qreal w = exact.horizontalAdvance(c);
    if (known) *known = w;
    return w;
  };
  const qreal space = std::max<qreal>(0.5, advance(QLatin1Char(' ')));
  QString out;
  out.reserve(s.size() * 2);
  qreal width = 0;  // of the line so far
  bool lines = false;
  for (const QChar c : s) {
    if (c == QLatin1Char('\t')) {
      const qreal target = (std::floor(width / tab) + 1) * tab;
      const int spaces = std::max(1, int(std::ceil((target - width) / space - 1e-9)));
      out += QString(spaces, QLatin1Char(' '));
      width += spaces * space;
    } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      out += c;
      width = 0;
      lines = true;
    } else {
      out += c;
      width += advance(c);
    }
  }
  if (!lines) Width = width;
  return out;
}

// Of the starts of a text, the shorter ones fit and the longer ones do not
// (their widths grow with their length). The shortest length in
// (fit, limit] that does not fit, limit + 1 when all fit; found by doubling
// from `first`, then halving, so that only starts of about the length found
// are measured, however long the text.
template <class Fits>
qsizetype FirstTooLong(qsizetype fit, qsizetype first, qsizetype limit, Fits fits) {
  qsizetype tooLong = limit + 1;
  for (qsizetype n = first; n <= limit; n = std::min(limit, n * 2)) {
    if (!fits(n)) {
      tooLong = n;
      break;
    }
    fit = n;
    if (n == limit) break;
  }
  while (tooLong - fit > 1) {
    const qsizetype n = fit + (tooLong - fit) / 2;
    if (fits(n)) {
      fit = n;
    } else {
      tooLong = n;
    }
  }
  return tooLong;
}

// The longest start of s that fits in width with "..." after it (known: the
// width of s when it is known already).
QString Elide(const QString& s, const QFontMetrics& fm, int width, int known = -1) {
  if ((known >= 0 ? known : Advance(fm, s)) <= width) return s;
  const QString dots = QStringLiteral("...");
  auto fits = [&](qsizetype n) { return Advance(fm, s.left(n) + dots) <= width; };
  return s.left(FirstTooLong(0, 8, s.size() - 1, fits) - 1) + dots;
}

// Breaks one paragraph at spaces to fit width; with breakWords a word wider
// than the width is split between characters, as an edit control does. A
// line ends before the first character that takes it past the width (the
// first character of a line always stays), found in a few measurements.
void WrapParagraph(const QString& para, const QFontMetrics& fm, int width, bool breakWords,
                   std::vector<Line>& out) {
  if (para.isEmpty()) {
    out.push_back(Line{});
    return;
  }
  qsizetype start = 0;
  while (start < para.size()) {
    const qsizetype rest = para.size() - start;
    auto fits = [&](qsizetype length) { return Advance(fm, para.mid(start, length)) <= width; };
    // The shortest start of the rest, two characters or more, that is too wide.
    const qsizetype tooWide = FirstTooLong(1, 2, rest, fits);
    if (tooWide > rest) {
      out.push_back(Line{para.mid(start)});
      break;
    }
    const qsizetype end = start + tooWide - 1;  // the first character that does not fit
    const qsizetype lastBreak = para.lastIndexOf(QLatin1Char(' '), end - 1);
    qsizetype cut;
    if (lastBreak >= start) {
      cut = lastBreak + 1;  // the space stays on the line and is not drawn visibly
    } else if (breakWords) {
      cut = end;
    } else {
      // A word longer than the line runs past its end.
      cut = para.indexOf(QLatin1Char(' '), end);
      cut = cut < 0 ? para.size() : cut + 1;
    }
    QString text = para.mid(start, cut - start);
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    out.push_back(Line{text});
    start = cut;
  }
}

}  // namespace

uint64_t TextMeasureCalls() {
  return measureCalls;
}

int CanvasPixelsPerInchX(const TCanvas* canvas) {
  return DeviceDpi(canvas, true);
}

int CanvasPixelsPerInchY(const TCanvas* canvas) {
  return DeviceDpi(canvas, false);
}

namespace {

// DrawText in a frame whose y axis points down.
int DrawTextDown(TCanvas& canvas, const AnsiString& text, TRect& r, uint32_t format) {
  QFont font = canvas.Font()->ToQFont();
  QFontMetrics fm(font);
  QString s = canvas.Font()->ToQText(text);
  if (!(format & DT_NOPREFIX)) s = StripPrefixes(s);
  // A line whose tabs were expanded has its width worked out already.
  qreal expanded = -1;
  if (format & DT_EXPANDTABS) s = ExpandTabs(s, font, fm, expanded);
  const int known = expanded >= 0 ? int(std::ceil(expanded)) : -1;
  int lineHeight = fm.height() + ((format & DT_EXTERNALLEADING) ? std::max(0, fm.leading()) : 0);
  int width = std::max(0, r.Width());

  std::vector<Line> lines;
  if (format & DT_SINGLELINE) {
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    lines.push_back(Line{s});
  } else {
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paras = s.split(QLatin1Char('\n'));
    for (const QString& para : paras) {
      if (format & DT_WORDBREAK)
        WrapParagraph(para, fm, std::max(1, width), (format & DT_EDITCONTROL) != 0, lines);
      else
        lines.push_back(Line{para});
    }
  }
  auto whole = [&](const Line& l) { return known >= 0 && lines.size() == 1 && l.text.size() == s.size(); };
  if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT))
    for (Line& l : lines) l.text = Elide(l.text, fm, width, whole(l) ? known : -1);
  int maxWidth = 0;
  for (Line& l : lines) {
    l.width = whole(l) ? known : Advance(fm, l.text);
    maxWidth = std::max(maxWidth, l.width);
  }
  int total = lineHeight * static_cast<int>(lines.size());

  if (format & DT_CALCRECT) {
    // The box narrows to the widest line, or widens to a word that does not fit.
    r.Right = r.Left + maxWidth;
    r.Bottom = r.Top + total;
    return total;
  }
  QPainter* p = canvas.Handle();
  if (!p) return total;

  int y = r.Top;
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM)
      y = r.Bottom - lineHeight;
    else if (format & DT_VCENTER)
      y = r.Top + (r.Height() - lineHeight) / 2;
  }
  // A partly visible last line is left out, as an edit control shows it.
  size_t shown = lines.size();
  if ((format & DT_EDITCONTROL) && !(format & DT_SINGLELINE) && lineHeight > 0) {
    size_t fit = static_cast<size_t>(std::max(1, (r.Bottom - y) / lineHeight));
    shown = std::min(shown, fit);
  }
  const bool opaque = canvas.BkMode() == OPAQUE;
  const QColor background = ToQColor(canvas.Brush()->Color());
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!(format & DT_NOCLIP)) p->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::IntersectClip);
  p->setFont(font);
  p->setPen(ToQColor(canvas.Font()->Color()));
  for (size_t i = 0; i < shown; ++i) {
    const Line& l = lines[i];
    int x = r.Left;
    if (format & DT_RIGHT)
      x = r.Right - l.width;
    else if (format & DT_CENTER)
      x = r.Left + (r.Width() - l.width) / 2;
    if (opaque) p->fillRect(QRect(x, y, l.width, fm.height()), background);
    p->drawText(QPoint(x, y + fm.ascent()), l.text);
    y += lineHeight;
  }
  p->restore();
  return total;
}

}  // namespace

int DrawText(TCanvas* canvas, const AnsiString& text, TRect& r, uint32_t format) {
  if (!canvas) return 0;
  if (canvas->MapMode() == MM_TEXT) return DrawTextDown(*canvas, text, r, format);
  // Where y points up the text is laid out downwards from the top edge, in a
  // frame of its own.
  TRect local{0, 0, r.Width(), r.Top - r.Bottom};
  QPainter* p = canvas->Handle();
  if (p) {
    p->save();
    p->translate(r.Left, r.Top);
    p->scale(1, -1);
  }
  int height = DrawTextDown(*canvas, text, local, format);
  if (p) p->restore();
  if (format & DT_CALCRECT) {
    r.Right = r.Left + local.Right;
    r.Bottom = r.Top - local.Bottom;
  }
  return height;
}

void DrawRotatedText(TCanvas* canvas, int x, int y, int angleTenths, const AnsiString& text,
                     const TRect& clip) {
  QPainter* p = canvas ? canvas->Handle() : nullptr;
  if (!p) return;
  QFont font = canvas->Font()->ToQFont();
  QFontMetrics fm(font);
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!IsRectEmpty(clip))
    p->setClipRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()), Qt::IntersectClip);
  p->setFont(font);
  p->setPen(ToQColor(canvas->Font()->Color()));
  p->translate(x, y);
  // Escapement turns counter-clockwise; the painter's y axis points down.
  p->rotate(-angleTenths / 10.0);
  p->drawText(QPoint(0, fm.ascent()), canvas->Font()->ToQText(text));
  p->restore();
}
