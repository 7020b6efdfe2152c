// Conversion at the Qt boundary, through the core layer's code-page tables.
#include "platform/gui/qtext.h"

#include <QList>
#include <string>

#include "platform/core/codepage.h"

namespace gui {

// Each byte becomes one QChar through the core code-page table, so the result has as many units as
// the input has bytes.
QString ToQ(const AnsiString& text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (unsigned char b : text) {
    char32_t u = AnsiCharToUnicode(b);
    out.append(QChar(static_cast<char16_t>(u)));
  }
  return out;
}

AnsiString FromQ(const QString& text) {
  AnsiString out;
  out.reserve(static_cast<size_t>(text.size()));
  // toUcs4 joins surrogate pairs first, so a character outside the 16-bit range is looked up once
  // and yields a single '?'.
  for (char32_t u : text.toUcs4()) {
    int b = UnicodeToAnsiChar(u);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

QString Unconvertible(const QString& text) {
  // Code points are kept in a linear list searched before each append: each appears once, in order
  // of first appearance.
  std::u32string seen;
  for (char32_t u : text.toUcs4()) {
    if (UnicodeToAnsiChar(u) < 0 && seen.find(u) == std::u32string::npos) seen.push_back(u);
  }
  return QString::fromUcs4(seen.data(), static_cast<qsizetype>(seen.size()));
}

}  // namespace gui
