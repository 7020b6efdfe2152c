// The rich edit over a QTextEdit, with its own RTF reader and writer.
#include "platform/gui/richedit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "platform/gui/qtext.h"

namespace {

// The raised or lowered distance of characters, in twips; QTextCharFormat
// knows only super- and subscript, so the amount travels in a property.
constexpr int kOffsetProperty = QTextFormat::UserProperty + 1;

void ApplyOffset(QTextCharFormat& f, int twips) {
  if (twips == 0) {
    f.clearProperty(kOffsetProperty);
    f.setVerticalAlignment(QTextCharFormat::AlignNormal);
  } else {
    f.setProperty(kOffsetProperty, twips);
    f.setVerticalAlignment(twips > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
  }
}

int OffsetOf(const QTextCharFormat& f) {
  if (f.hasProperty(kOffsetProperty)) return f.intProperty(kOffsetProperty);
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) return 40;
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) return -40;
  return 0;
}

// ---- how much of a text a box can show

// How far into a text laid out in a box, wrapped at the box's width from its
// top, characters can lie and still show. A line holds at most the box's
// width of glyphs (or one glyph wider than it), so the characters counted so
// far need at least their advances' sum over the width in lines, and every
// paragraph starts a line of its own; once that passes the lines the box's
// height holds in the lowest line of any font seen, nothing after can show.
// The bound is kept loose so that it never cuts what shows: an advance
// counts less than it is (kerning and ligatures draw closer than alone,
// raised and lowered characters are drawn smaller), spaces count nothing (a line's
// trailing spaces take no room), and one more line and the rest of the word
// (at most a long word's length) are read, so that the breaking and the
// shaping of the last line that shows see what follows it.
class VisibleExtent {
 public:
  explicit VisibleExtent(const QSizeF& box) : width_(box.width()), height_(box.height()) {}

  bool Bounded() const { return width_ > 0 && height_ > 0; }
  bool Done() const { return done_; }

  // A font's measures; scaled when its characters are raised or lowered
  // (drawn smaller).
  struct FontMetrics {
    FontMetrics(const QFont& font, bool scaled)
        : metrics(font),
          scale(scaled ? 0.5 : 1.0),
          line(std::max(0.25, std::max(metrics.height(), metrics.lineSpacing()) * scale)) {}
    QFontMetricsF metrics;
    qreal scale, line;
  };
  static std::shared_ptr<const FontMetrics> Metrics(const QFont& font, bool scaled) {
    return std::make_shared<const FontMetrics>(font, scaled);
  }

  // The font of the characters that follow.
  void SetMetrics(std::shared_ptr<const FontMetrics> m) {
    font_ = std::move(m);
    minLine_ = std::min(minLine_, font_->line);
  }

  // Counts one character; true once the text needs to be read no further.
  bool Add(QChar ch) {
    if (done_) return true;
    if (full_) {
      ++tail_;
      if (ch.isHighSurrogate()) return false;
      // Past the lines that show, the word that runs on only matters while
      // it might still fit a line whole: once it is wider than a line, the
      // lines before it are laid out alike however long it goes on.
      word_ += Advance(ch);
      if (ch.isSpace() || tail_ >= kTail || word_ >= width_) done_ = true;
      return done_;
    }
    if (ch.isHighSurrogate()) {
      high_ = ch;
      return false;
    }
    const qreal advance = Advance(ch);
    word_ = ch.isSpace() ? 0 : word_ + advance;
    paragraph_ += std::min(advance, width_);
    if (lines_ + std::ceil(paragraph_ / width_) > Capacity()) full_ = true;
    return false;
  }

  void Paragraph() {
    if (full_) done_ = true;
    lines_ += std::max(1.0, std::ceil(paragraph_ / width_));
    paragraph_ = word_ = 0;
    high_ = QChar();
    if (lines_ > Capacity()) done_ = true;
  }

 private:
  // The longest run of characters the grid leaves without a break
  // opportunity, and a margin.
  static constexpr int kTail = 300;

  // How close shaping may draw a character to its neighbours, against its
  // advance alone: kerning in the alphabets written letter by letter and in
  // the ideographs, far closer in scripts that join letters or draw several
  // as one glyph.
  static qreal Closeness(QChar ch) {
    const char16_t u = ch.unicode();
    const bool simple = u < 0x0590 || (u >= 0x1E00 && u < 0x2000) || (u >= 0x2E80 && u < 0xA000) ||
                        (u >= 0xAC00 && u < 0xD7B0);
    return simple ? 0.8 : 0.4;
  }

  // The least a character may take of a line (nothing for a space; a
  // surrogate pair is counted at its second half).
  qreal Advance(QChar ch) {
    qreal advance = 0;
    if (ch.isLowSurrogate()) {
      if (!high_.isNull()) advance = font_->metrics.horizontalAdvance(QString(high_) + ch);
    } else if (!ch.isSpace()) {
      advance = font_->metrics.horizontalAdvance(ch);
    }
    high_ = QChar();
    return advance * font_->scale * Closeness(ch);
  }

  // The lines that show (the last one perhaps in part) and one more.
  double Capacity() const { return std::floor(height_ / minLine_) + 2; }

  qreal width_, height_;
  std::shared_ptr<const FontMetrics> font_;
  qreal minLine_ = std::numeric_limits<qreal>::max();
  double lines_ = 0, paragraph_ = 0;
  qreal word_ = 0;  // of the word being read, since the last space
  QChar high_;
  bool full_ = false, done_ = false;
  int tail_ = 0;
};

// ---- reading

class RtfReader {
 public:
  RtfReader(const AnsiString& rtf, QTextDocument* doc, const QTextCharFormat& base, VisibleExtent* extent,
            const QColor& colour)
      : src_(rtf), doc_(doc), cursor_(doc), base_(base), extent_(extent), colour_(colour) {}

  void Run() {
    doc_->clear();
    cursor_ = QTextCursor(doc_);
    // One edit: the document is laid out once, when it is whole, instead of
    // once for every run appended to its paragraph. The read is no step a
    // user could undo.
    const bool undo = doc_->isUndoRedoEnabled();
    doc_->setUndoRedoEnabled(false);
    cursor_.beginEditBlock();
    Read();
    cursor_.endEditBlock();
    doc_->setUndoRedoEnabled(undo);
  }

 private:
  void Read() {
    State st;
    st.fmt = base_;
    cursor_.setCharFormat(st.fmt);
    while (pos_ < src_.size() && !done_) {
      const char c = src_[pos_++];
      if (c == '{') {
        stack_.push_back(st);
        if (stack_.size() > 1000) break;  // nesting no writer produces: the rest is not read
      } else if (c == '}') {
        if (stack_.empty()) break;
        if (st.dest == FontTable && !fontName_.empty()) EndFontEntry(st);
        st = stack_.back();
        stack_.pop_back();
      } else if (c == '\\') {
        Control(st);
      } else if (c == '\r' || c == '\n') {
        continue;
      } else {
        Char(st, static_cast<unsigned char>(c));
      }
    }
    Flush(st);
    if (done_) return;  // the marks after what shows are not needed
    for (; breaks_ > 1; --breaks_) cursor_.insertBlock();
  }

  enum Dest { Text, FontTable, ColorTable, Skip };
  // What of a format decides its characters' size: the reader's own record
  // of it, cheaper to compare than the format.
  struct FontKey {
    int weight = -1, italic = -1, family = -1;
    double points = 0;
    bool shifted = false;
    bool operator==(const FontKey&) const = default;
  };
  struct State {
    QTextCharFormat fmt;
    FontKey font;
    Dest dest = Text;
    int uc = 1;
    int fontSize = 0;
  };

  void Char(State& st, unsigned char c) {
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    switch (st.dest) {
      case Text:
        Append(st, gui::ToQ(AnsiString(1, static_cast<char>(c))));
        break;
      case FontTable:
        if (c == ';') {
          EndFontEntry(st);
        } else {
          fontName_ += static_cast<char>(c);
        }
        break;
      case ColorTable:
        if (c == ';') {
          colors_.push_back(haveColor_ ? QColor(red_, green_, blue_) : QColor());
          red_ = green_ = blue_ = 0;
          haveColor_ = false;
        }
        break;
      case Skip:
        break;
    }
  }

  void EndFontEntry(State&) {
    fonts_[fontIndex_] = gui::ToQ(fontName_);
    fontName_.clear();
  }

  // Text gathers while its format stays; a group that ends (or any other
  // change) starts a run of its own.
  void Append(const State& st, const QString& text) {
    if (!pending_.isEmpty() && pendingFmt_ != st.fmt) Flush(st);
    pending_ += text;
    pendingFmt_ = st.fmt;
    if (!extent_) return;
    Measure(st);
    for (QChar ch : text) done_ = extent_->Add(ch) || done_;
  }

  // The visible extent follows the font of what is read; the fonts met are
  // kept, so that runs switching between a few formats are measured once.
  void Measure(const State& st) {
    for (const Measured& m : measured_)
      if (m.font == st.font) {
        extent_->SetMetrics(m.metrics);
        return;
      }
    if (measured_.size() >= 16) measured_.clear();
    measured_.push_back(Measured{
        st.font,
        VisibleExtent::Metrics(st.fmt.font(), st.fmt.verticalAlignment() != QTextCharFormat::AlignNormal)});
    extent_->SetMetrics(measured_.back().metrics);
  }

  // Paragraph marks are placed when text follows them: the document's last
  // mark ends its last paragraph and makes no empty one.
  void Flush(const State&) {
    if (pending_.isEmpty()) return;
    if (colour_.isValid()) pendingFmt_.setForeground(colour_);
    for (; breaks_ > 0; --breaks_) cursor_.insertBlock(QTextBlockFormat(), pendingFmt_);
    cursor_.insertText(pending_, pendingFmt_);
    pending_.clear();
  }

  void Unicode(State& st, int value) {
    if (st.dest != Text) return;
    if (value < 0) value += 65536;
    Append(st, QString(QChar(static_cast<char16_t>(value))));
    skipChars_ = st.uc;
  }

  void Control(State& st) {
    if (pos_ >= src_.size()) return;
    const char c = src_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      switch (c) {
        case '\'': {
          if (pos_ + 2 > src_.size()) {
            pos_ = src_.size();  // an escape cut short by the end
            return;
          }
          const AnsiString hex = src_.substr(pos_, 2);
          pos_ += 2;
          char* end = nullptr;
          const long v = std::strtol(hex.c_str(), &end, 16);
          if (end == hex.c_str() + 2) Char(st, static_cast<unsigned char>(v));
          return;
        }
        case '\\':
        case '{':
        case '}':
          Char(st, static_cast<unsigned char>(c));
          return;
        case '~':
          Char(st, 0xA0);
          return;
        case '_':
          Char(st, '-');
          return;
        case '*':
          st.dest = Skip;
          return;
        case '\r':
        case '\n':
          Word(st, "par", false, 0);
          return;
        default:
          return;
      }
    }
    size_t start = pos_;
    while (pos_ < src_.size() && std::isalpha(static_cast<unsigned char>(src_[pos_]))) ++pos_;
    const AnsiString word = src_.substr(start, pos_ - start);
    bool hasParam = false;
    long param = 0;
    size_t numStart = pos_;
    if (pos_ < src_.size() && (src_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(src_[pos_])))) {
      ++pos_;
      while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_])) &&
             pos_ - numStart < 10)
        ++pos_;
      param = std::strtol(src_.substr(numStart, pos_ - numStart).c_str(), nullptr, 10);
      hasParam = pos_ - numStart > (src_[numStart] == '-' ? 1u : 0u);
    }
    if (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
    Word(st, word, hasParam, static_cast<int>(param));
  }

  void Word(State& st, const AnsiString& w, bool hasParam, int param) {
    if (st.dest == Skip) return;
    if (st.dest == ColorTable) {
      if (w == "red") red_ = std::clamp(param, 0, 255), haveColor_ = true;
      if (w == "green") green_ = std::clamp(param, 0, 255), haveColor_ = true;
      if (w == "blue") blue_ = std::clamp(param, 0, 255), haveColor_ = true;
      return;
    }
    if (st.dest == FontTable) {
      if (w == "f") fontIndex_ = param;
      if (w == "pict" || w == "panose") st.dest = Skip;
      return;
    }
    static const char* const kSkipped[] = {"stylesheet",
                                           "info",
                                           "pict",
                                           "object",
                                           "header",
                                           "footer",
                                           "headerl",
                                           "headerr",
                                           "footerl",
                                           "footerr",
                                           "listtable",
                                           "listoverridetable",
                                           "rsidtbl",
                                           "generator",
                                           "xmlnstbl",
                                           "themedata",
                                           "colorschememapping",
                                           "latentstyles",
                                           "datastore",
                                           "filetbl",
                                           "revtbl",
                                           "footnote",
                                           "field",
                                           "fldinst",
                                           "bkmkstart",
                                           "bkmkend",
                                           "nonshppict",
                                           "shp"};
    for (const char* s : kSkipped)
      if (w == s) {
        Flush(st);
        st.dest = Skip;
        return;
      }
    const bool on = !hasParam || param != 0;
    if (w == "fonttbl") {
      st.dest = FontTable;
    } else if (w == "colortbl") {
      st.dest = ColorTable;
    } else if (w == "par" || w == "line" || w == "sect" || w == "page") {
      Flush(st);
      ++breaks_;
      if (extent_) {
        Measure(st);
        extent_->Paragraph();
        done_ = done_ || extent_->Done();
      }
    } else if (w == "tab") {
      Char(st, '\t');
    } else if (w == "cell" || w == "row") {
      Char(st, w == "cell" ? '\t' : ' ');
    } else if (w == "uc") {
      st.uc = std::max(0, param);
    } else if (w == "u") {
      // Joins the run it stands in, like any other character of its format.
      Unicode(st, param);
    } else {
      Flush(st);
      QTextCharFormat& f = st.fmt;
      FontKey& k = st.font;
      if (w == "plain") {
        f = base_;
        k = FontKey();
      } else if (w == "b") {
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        k.weight = on;
      } else if (w == "i") {
        f.setFontItalic(on);
        k.italic = on;
      } else if (w == "ul") {
        f.setFontUnderline(on);
      } else if (w == "ulnone") {
        f.setFontUnderline(false);
      } else if (w == "strike") {
        f.setFontStrikeOut(on);
      } else if (w == "fs" && param > 0) {
        f.setFontPointSize(param / 2.0);
        k.points = param / 2.0;
      } else if (w == "f") {
        auto it = fonts_.find(param);
        if (it != fonts_.end() && !it->second.isEmpty()) {
          f.setFontFamilies({it->second});
          k.family = param;
        }
      } else if (w == "cf") {
        if (param > 0 && param < static_cast<int>(colors_.size()) && colors_[param].isValid()) {
          f.setForeground(colors_[param]);
        } else {
          f.clearForeground();
        }
      } else if (w == "up" || w == "dn") {
        // The amount is in half-points; one beyond what an int holds in
        // twips would come out as a move the other way.
        const int halfPoints = std::clamp(hasParam ? param : 6, -32767, 32767);
        ApplyOffset(f, (w == "up" ? 10 : -10) * halfPoints);
        k.shifted = halfPoints != 0;
      } else if (w == "super") {
        ApplyOffset(f, 40);
        k.shifted = true;
      } else if (w == "sub") {
        ApplyOffset(f, -40);
        k.shifted = true;
      } else if (w == "nosupersub") {
        ApplyOffset(f, 0);
        k.shifted = false;
      }
    }
  }

  const AnsiString& src_;
  size_t pos_ = 0;
  QTextDocument* doc_;
  QTextCursor cursor_;
  QTextCharFormat base_;
  std::vector<State> stack_;
  QString pending_;
  QTextCharFormat pendingFmt_;
  std::map<int, QString> fonts_;
  int fontIndex_ = 0;
  AnsiString fontName_;
  std::vector<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool haveColor_ = false;
  int skipChars_ = 0;
  int breaks_ = 0;
  VisibleExtent* extent_;
  QColor colour_;  // of all the text, when valid
  struct Measured {
    FontKey font;
    std::shared_ptr<const VisibleExtent::FontMetrics> metrics;
  };
  std::vector<Measured> measured_;
  bool done_ = false;  // nothing further can show
};

// ---- writing

AnsiString Escaped(const QString& text) {
  AnsiString out;
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u >= 32 && u < 128) {
      out += static_cast<char>(u);
    } else if (u < 32) {
      continue;
    } else {
      const AnsiString b = gui::FromQ(QString(ch));
      if (b.size() == 1 && b != "?") {
        out += Format("\\'%02x", static_cast<unsigned char>(b[0]));
      } else {
        out += Format("\\u%d?", static_cast<int16_t>(u));
      }
    }
  }
  return out;
}

AnsiString WriteRtf(const QTextDocument* doc, const QFont& baseFont) {
  std::vector<QString> fonts{baseFont.family()};
  std::vector<QColor> colors;
  auto fontIndex = [&](const QString& family) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == family) return static_cast<int>(i);
    fonts.push_back(family);
    return static_cast<int>(fonts.size() - 1);
  };
  auto colorIndex = [&](const QColor& c) {
    for (size_t i = 0; i < colors.size(); ++i)
      if (colors[i] == c) return static_cast<int>(i) + 1;
    colors.push_back(c);
    return static_cast<int>(colors.size());
  };
  AnsiString body;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b != doc->begin()) body += "\\par\r\n";
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      const QTextCharFormat f = frag.charFormat();
      const QStringList fam = f.fontFamilies().toStringList();
      const QString family = fam.isEmpty() ? baseFont.family() : fam.first();
      const double pt = f.fontPointSize() > 0 ? f.fontPointSize() : baseFont.pointSizeF();
      body += Format("\\plain\\f%d\\fs%d", fontIndex(family), static_cast<int>(pt * 2 + 0.5));
      if (f.hasProperty(QTextFormat::ForegroundBrush))
        body += Format("\\cf%d", colorIndex(f.foreground().color()));
      if (f.fontWeight() >= QFont::Bold) body += "\\b";
      if (f.fontItalic()) body += "\\i";
      if (f.fontUnderline()) body += "\\ul";
      if (f.fontStrikeOut()) body += "\\strike";
      const int offset = OffsetOf(f);
      if (offset > 0) body += Format("\\up%d", offset / 10);
      if (offset < 0) body += Format("\\dn%d", -offset / 10);
      body += ' ';
      body += Escaped(frag.text());
    }
  }
  AnsiString out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i)
    out += Format("{\\f%d\\fnil %s;}", static_cast<int>(i), gui::FromQ(fonts[i]).c_str());
  out += "}";
  if (!colors.empty()) {
    out += "{\\colortbl ;";
    for (const QColor& c : colors) out += Format("\\red%d\\green%d\\blue%d;", c.red(), c.green(), c.blue());
    out += "}";
  }
  out += "\r\n\\viewkind4\\uc1\\pard " + body + "\\par\r\n}";
  return out;
}

bool IsRtf(const AnsiString& s) {
  return s.size() > 5 && s.compare(0, 5, "{\\rtf") == 0;
}

}  // namespace

namespace gui {

void ReadRTF(const AnsiString& rtf, QTextDocument* doc, const QSizeF& box, const QColor& colour) {
  QTextCharFormat base;
  base.setFont(doc->defaultFont());
  VisibleExtent extent(box);
  RtfReader(rtf, doc, base, extent.Bounded() ? &extent : nullptr, colour).Run();
}

int VisiblePlainLength(const QString& text, const QFont& font, const QSizeF& box) {
  VisibleExtent extent(box);
  if (!extent.Bounded()) return static_cast<int>(text.size());
  extent.SetMetrics(VisibleExtent::Metrics(font, false));
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QChar('\n')) {
      extent.Paragraph();
    } else {
      extent.Add(text[i]);
    }
    if (extent.Done()) return i + 1;
  }
  return static_cast<int>(text.size());
}

AnsiString PlainToRTF(const AnsiString& text, const AnsiString& fontName, int fontSize) {
  QTextDocument doc;
  QFont font(ToQ(fontName));
  font.setPointSize(fontSize > 0 ? fontSize : 10);
  doc.setDefaultFont(font);
  AnsiString plain = text;
  QString q = ToQ(plain);
  q.replace("\r\n", "\n");
  doc.setPlainText(q);
  return WriteRtf(&doc, font);
}

}  // namespace gui

TRichEdit::TRichEdit(TComponent* AOwner) : TWinControl(AOwner) {
  edit_ = new QTextEdit();
  edit_->setAcceptRichText(false);
  SetTabStop(true);
  SetColor(clWindow);
  SetWidget(edit_);
  SetBounds(0, 0, 185, 89);
  QObject::connect(edit_, &QTextEdit::textChanged, edit_, [this] {
    gui::Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
  QObject::connect(edit_, &QTextEdit::selectionChanged, edit_, [this] {
    gui::Guarded([this] {
      if (OnSelectionChange) OnSelectionChange(this);
    });
  });
  QObject::connect(edit_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                   edit_, [this](const QSizeF& size) {
                     gui::Guarded([&] {
                       RequestResize(Rect(0, 0, static_cast<int>(size.width() + 0.5),
                                          static_cast<int>(size.height() + 0.5)));
                     });
                   });
}

TRichEdit::~TRichEdit() = default;

AnsiString TRichEdit::RTF() const {
  return WriteRtf(edit_->document(), edit_->document()->defaultFont());
}

void TRichEdit::SetRTF(const AnsiString& Value) {
  if (!IsRtf(Value)) {
    SetText(Value);
    return;
  }
  gui::ReadRTF(Value, edit_->document());
}

AnsiString TRichEdit::GetText() const {
  QString t = edit_->toPlainText();
  t.replace("\n", "\r\n");
  return gui::FromQ(t);
}

void TRichEdit::TextChanged() {
  QString t = gui::ToQ(text_);
  t.replace("\r\n", "\n");
  edit_->setPlainText(t);
}

void TRichEdit::ColorChanged() {
  QPalette pal = edit_->palette();
  pal.setColor(QPalette::Base, ToQColor(Color()));
  edit_->setPalette(pal);
}

void TRichEdit::FontChanged() {
  TWinControl::FontChanged();
  edit_->document()->setDefaultFont(Font()->ToQFont());
}

int TRichEdit::SelStart() const {
  return edit_->textCursor().selectionStart();
}

void TRichEdit::SetSelStart(int Value) {
  QTextCursor c = edit_->textCursor();
  c.setPosition(std::clamp(Value, 0, edit_->document()->characterCount() - 1));
  edit_->setTextCursor(c);
}

int TRichEdit::SelLength() const {
  QTextCursor c = edit_->textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TRichEdit::SetSelLength(int Value) {
  QTextCursor c = edit_->textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + Value, 0, edit_->document()->characterCount() - 1),
                QTextCursor::KeepAnchor);
  edit_->setTextCursor(c);
}

void TRichEdit::SelectAll() {
  edit_->selectAll();
}

AnsiString TRichEdit::SelText() const {
  return gui::FromQ(edit_->textCursor().selectedText());
}

void TRichEdit::SetSelOffset(int Twips) {
  QTextCharFormat f;
  ApplyOffset(f, Twips);
  if (Twips == 0) f.setVerticalAlignment(QTextCharFormat::AlignNormal);
  QTextCursor c = edit_->textCursor();
  if (Twips == 0) {
    // Clearing takes the property away from every selected fragment.
    c.beginEditBlock();
    const int s = c.selectionStart(), e = c.selectionEnd();
    for (int p = s; p < e; ++p) {
      QTextCursor one(edit_->document());
      one.setPosition(p);
      one.setPosition(p + 1, QTextCursor::KeepAnchor);
      QTextCharFormat cf = one.charFormat();
      ApplyOffset(cf, 0);
      one.setCharFormat(cf);
    }
    c.endEditBlock();
    return;
  }
  c.mergeCharFormat(f);
  edit_->mergeCurrentCharFormat(f);
}

int TRichEdit::SelOffset() const {
  QTextCursor c = edit_->textCursor();
  QTextCursor probe(edit_->document());
  probe.setPosition(c.selectionStart());
  if (probe.position() < edit_->document()->characterCount() - 1)
    probe.setPosition(c.selectionStart() + 1, QTextCursor::KeepAnchor);
  return OffsetOf(probe.charFormat());
}

void TRichEdit::SetWordWrap(bool Value) {
  wordWrap_ = Value;
  edit_->setLineWrapMode(Value ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TRichEdit::SetBorderless(bool Value) {
  edit_->setFrameStyle(Value ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
}

void TRichEdit::SetMargins(int Left, int Top, int Right, int Bottom) {
  // The document keeps one margin all round: the largest asked for.
  edit_->document()->setDocumentMargin(std::max(std::max(Left, Top), std::max(Right, Bottom)));
}

void TRichEdit::SetReadOnly(bool Value) {
  readOnly_ = Value;
  edit_->setReadOnly(Value);
}

TPoint TRichEdit::ContentSize() const {
  QSizeF s = edit_->document()->size();
  return Point(static_cast<int>(s.width() + 0.5), static_cast<int>(s.height() + 0.5));
}

void TRichEdit::RequestResize(const TRect&) {}
