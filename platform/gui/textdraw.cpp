// Lines are laid out with Qt's font metrics of the canvas font; drawing goes
// through the canvas's painter, so off-screen images and printers work alike.
#include "platform/gui/textdraw.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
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

QString ExpandTabs(const QString& s, const QFontMetrics& fm) {
  if (!s.contains(QLatin1Char('\t'))) return s;
  int tab = std::max(1, fm.averageCharWidth() * 8);
  QString out;
  for (QChar c : s) {
    if (c == QLatin1Char('\t')) {
      int w = fm.horizontalAdvance(out);
      int target = (w / tab + 1) * tab;
      int space = std::max(1, fm.horizontalAdvance(QLatin1Char(' ')));
      while (fm.horizontalAdvance(out) < target) {
        out += QLatin1Char(' ');
        if (space <= 0) break;
      }
    } else {
      out += c;
    }
  }
  return out;
}

QString Elide(const QString& s, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(s) <= width) return s;
  const QString dots = QStringLiteral("...");
  qsizetype n = s.size();
  while (n > 0 && fm.horizontalAdvance(s.left(n) + dots) > width) --n;
  return s.left(n) + dots;
}

// Breaks one paragraph at spaces to fit width; with breakWords a word wider
// than the width is split between characters, as an edit control does.
void WrapParagraph(const QString& para, const QFontMetrics& fm, int width, bool breakWords,
                   std::vector<Line>& out) {
  if (para.isEmpty()) {
    out.push_back(Line{});
    return;
  }
  qsizetype start = 0;
  while (start < para.size()) {
    qsizetype end = start;
    qsizetype lastBreak = -1;
    while (end < para.size()) {
      int w = fm.horizontalAdvance(para.mid(start, end - start + 1));
      if (w > width && end > start) break;
      if (para[end] == QLatin1Char(' ')) lastBreak = end;
      ++end;
    }
    if (end >= para.size()) {
      out.push_back(Line{para.mid(start)});
      break;
    }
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
  if (format & DT_EXPANDTABS) s = ExpandTabs(s, fm);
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
  if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT))
    for (Line& l : lines) l.text = Elide(l.text, fm, width);
  int maxWidth = 0;
  for (Line& l : lines) {
    l.width = fm.horizontalAdvance(l.text);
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
