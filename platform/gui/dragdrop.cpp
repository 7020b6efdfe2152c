// Drag and drop over Qt's: registered targets hear the drag events of their
// control's widgets, and the data crosses as MIME types.
#include "platform/gui/dragdrop.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <map>
#include <memory>

#include "platform/gui/qtext.h"

namespace {

constexpr const char* kRtfMime = "text/rtf";
// The prefix Qt uses for formats named by a Windows clipboard format name; the name follows it up
// to a closing quote.
constexpr const char* kWindowsMime = "application/x-qt-windows-mime;value=\"";

uint32_t RtfFormat() {
  return RegisterClipboardFormat("Rich Text Format");
}

// Little-endian UTF-16, low byte first, closed by a two-byte zero character.
AnsiString Utf16(const QString& text) {
  AnsiString out;
  for (QChar c : text) {
    out += static_cast<char>(c.unicode() & 0xFF);
    out += static_cast<char>(c.unicode() >> 8);
  }
  out += AnsiString(2, '\0');
  return out;
}

QString FromUtf16(const AnsiString& bytes) {
  QString out;
  // Stops at the first zero character or at the last whole pair of bytes; an odd trailing byte is
  // dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (u == 0) break;
    out += QChar(u);
  }
  return out;
}

AnsiString UpToZero(const AnsiString& s) {
  const size_t zero = s.find('\0');
  return zero == AnsiString::npos ? s : s.substr(0, zero);
}

// A received drag's data, read from its MIME types.
class MimeDragData : public TDragData {
 public:
  // Formats are listed in the order text, wide text, RTF, files, then the named Windows formats,
  // and GetData answers only the ones listed here.
  explicit MimeDragData(const QMimeData* mime) {
    if (!mime) return;
    std::vector<QUrl> local;
    for (const QUrl& url : mime->urls())
      if (url.isLocalFile()) local.push_back(url);
    // Qt reads a URL list as text as well, and programs that drag files list
    // their names as text too: only real text counts.
    if (mime->hasFormat("text/plain") && !NamesOnly(mime->text(), local)) {
      text_ = mime->text();
      formats_.push_back(CF_TEXT);
      formats_.push_back(CF_UNICODETEXT);
    }
    if (mime->hasFormat(kRtfMime)) {
      const QByteArray b = mime->data(kRtfMime);
      rtf_.assign(b.constData(), static_cast<size_t>(b.size()));
      formats_.push_back(RtfFormat());
    }
    for (const QUrl& url : local) files_.push_back(gui::FromQ(url.toLocalFile()));
    if (!files_.empty()) formats_.push_back(CF_HDROP);
    const QString prefix = QString::fromLatin1(kWindowsMime);
    for (const QString& f : mime->formats()) {
      // Example: "application/x-qt-windows-mime;value=\"Foo\"" yields the name Foo between the
      // prefix and the closing quote.
      if (!f.startsWith(prefix) || !f.endsWith('"')) continue;
      const AnsiString name = gui::FromQ(f.mid(prefix.size(), f.size() - prefix.size() - 1));
      const uint32_t number = RegisterClipboardFormat(name);
      // RTF is already carried by its own MIME type, and a name that gets no number cannot be
      // asked for.
      if (number == 0 || number == RtfFormat()) continue;
      const QByteArray b = mime->data(f);
      other_[number] = AnsiString(b.constData(), static_cast<size_t>(b.size()));
      formats_.push_back(number);
    }
  }

  std::vector<uint32_t> Formats() const override { return formats_; }

  bool GetData(uint32_t Format, AnsiString& Bytes) const override {
    if (std::find(formats_.begin(), formats_.end(), Format) == formats_.end()) return false;
    if (Format == CF_TEXT) {
      // Text and RTF are handed out with a terminating zero byte, as clipboard data of these
      // formats carries.
      Bytes = gui::FromQ(text_) + AnsiString(1, '\0');
    } else if (Format == CF_UNICODETEXT) {
      Bytes = Utf16(text_);
    } else if (Format == RtfFormat()) {
      Bytes = rtf_ + AnsiString(1, '\0');
    } else if (Format == CF_HDROP) {
      Bytes = gui::MakeDropFiles(files_);
    } else {
      // Only formats taken from the Windows MIME types reach here, and each of them was stored in
      // other_ when it was listed.
      Bytes = other_.at(Format);
    }
    return true;
  }

 private:
  // The text is nothing but the dragged files, by URL or by path, one a line.
  static bool NamesOnly(const QString& text, const std::vector<QUrl>& files) {
    if (files.empty()) return false;
    const QStringList lines = text.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
    // Text made only of line breaks counts as names only.
    if (lines.isEmpty()) return true;
    for (const QString& line : lines) {
      const QString name = line.trimmed();
      const bool listed = std::any_of(files.begin(), files.end(), [&](const QUrl& f) {
        // A line matches a dragged file by its URL text, its local path, or as a URL that parses
        // equal.
        return name == f.toString() || name == f.toLocalFile() || QUrl(name) == f;
      });
      if (!listed) return false;
    }
    return true;
  }

  std::vector<uint32_t> formats_;
  QString text_;
  AnsiString rtf_;
  std::vector<AnsiString> files_;
  std::map<uint32_t, AnsiString> other_;
};

TShiftState KeysOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  return gui::ShiftFromQt(mods, buttons);
}

// Hears the drag events of a control's widgets for its target.
class DropBridge : public QObject {
 public:
  DropBridge(TDropTarget* target, QObject* parent) : QObject(parent), target_(target) {}
  TDropTarget* target_;

 protected:
  // Each handled drag event is consumed so the widget itself never acts on it; effect starts as
  // Qt's possible actions and the target may narrow it.
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    switch (e->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* d = static_cast<QDragMoveEvent*>(e);
        const QPoint g = w->mapToGlobal(d->position().toPoint());
        int32_t effect = static_cast<int32_t>(d->possibleActions());
        const TShiftState keys = KeysOf(d->modifiers(), d->buttons());
        gui::Guarded([&] {
          if (e->type() == QEvent::DragEnter) {
            // Only DragEnter and Drop read the data; DragOver passes only keys, position and
            // effect.
            MimeDragData data(d->mimeData());
            target_->DragEnter(data, keys, TPoint{g.x(), g.y()}, effect);
          } else {
            target_->DragOver(keys, TPoint{g.x(), g.y()}, effect);
          }
        });
        Answer(d, effect);
        return true;
      }
      case QEvent::DragLeave:
        gui::Guarded([&] { target_->DragLeave(); });
        return true;
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        const QPoint g = w->mapToGlobal(d->position().toPoint());
        int32_t effect = static_cast<int32_t>(d->possibleActions());
        MimeDragData data(d->mimeData());
        gui::Guarded([&] {
          target_->Drop(data, KeysOf(d->modifiers(), d->buttons()), TPoint{g.x(), g.y()}, effect);
        });
        Answer(d, effect);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Of the effects the target left, move is preferred to copy and copy to link; an empty effect
  // refuses the drop.
  static void Answer(QDropEvent* d, int32_t effect) {
    if (effect & DROPEFFECT_MOVE) {
      d->setDropAction(Qt::MoveAction);
    } else if (effect & DROPEFFECT_COPY) {
      d->setDropAction(Qt::CopyAction);
    } else if (effect & DROPEFFECT_LINK) {
      d->setDropAction(Qt::LinkAction);
    }
    if (effect == DROPEFFECT_NONE) {
      d->ignore();
    } else {
      d->accept();
    }
  }
};

// Each registered control maps to the bridges on its outer widget and, if different, its child
// host; QPointer turns a bridge into null when its widget deletes it first.
std::map<TWinControl*, std::pair<QPointer<DropBridge>, QPointer<DropBridge>>>& Registered() {
  static std::map<TWinControl*, std::pair<QPointer<DropBridge>, QPointer<DropBridge>>> map;
  return map;
}

}  // namespace

namespace gui {

AnsiString MakeDropFiles(const std::vector<AnsiString>& Files) {
  // A DROPFILES header of 20 bytes: the offset of the name list at 0 and the wide-character flag
  // at 16, followed by zero-terminated UTF-16 names and a final empty name.
  AnsiString out(20, '\0');
  out[0] = 20;  // offset of the names
  out[16] = 1;  // wide names
  for (const AnsiString& f : Files) {
    AnsiString w = Utf16(ToQ(f));
    out += w;  // ends with its own zero character
  }
  out += AnsiString(2, '\0');
  return out;
}

QMimeData* ToMimeData(const TDragData& Data) {
  auto* mime = new QMimeData();
  AnsiString bytes;
  // bytes is reused for every format; GetData replaces its contents each time.
  for (uint32_t f : Data.Formats()) {
    if (!Data.GetData(f, bytes)) continue;
    if (f == CF_TEXT) {
      // CF_TEXT always wins: wide text is used only when no text was set before it, and a later
      // CF_TEXT overwrites it.
      mime->setText(ToQ(UpToZero(bytes)));
    } else if (f == CF_UNICODETEXT) {
      if (!mime->hasText()) mime->setText(FromUtf16(bytes));
    } else if (f == RtfFormat()) {
      const AnsiString rtf = UpToZero(bytes);
      mime->setData(kRtfMime, QByteArray(rtf.data(), static_cast<qsizetype>(rtf.size())));
    } else if (f != CF_HDROP) {
      const QString type = FormatMime(f);
      if (!type.isEmpty())
        mime->setData(type, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
  }
  return mime;
}

std::unique_ptr<TDragData> FromMimeData(const QMimeData* Mime) {
  return std::make_unique<MimeDragData>(Mime);
}

bool RegisterDragDrop(TWinControl* Control, TDropTarget* Target) {
  if (!Control || !Target || !Control->Handle()) return false;
  // Revoking first keeps a second registration from stacking another pair of filters on the same
  // widgets.
  RevokeDragDrop(Control);
  QWidget* outer = Control->Handle();
  QWidget* inner = Control->ChildHost();
  auto* a = new DropBridge(Target, outer);
  outer->setAcceptDrops(true);
  outer->installEventFilter(a);
  DropBridge* b = nullptr;
  if (inner && inner != outer) {
    b = new DropBridge(Target, inner);
    inner->setAcceptDrops(true);
    inner->installEventFilter(b);
  }
  Registered()[Control] = {a, b};
  return true;
}

void RevokeDragDrop(TWinControl* Control) {
  auto it = Registered().find(Control);
  if (it == Registered().end()) return;
  // Deleting a bridge removes its event filter; a null QPointer, from a widget already gone or no
  // inner bridge, makes delete do nothing.
  delete it->second.first.data();
  delete it->second.second.data();
  if (Control->Handle()) Control->Handle()->setAcceptDrops(false);
  if (QWidget* inner = Control->ChildHost()) inner->setAcceptDrops(false);
  Registered().erase(it);
}

int32_t DoDragDrop(TWinControl* Control, const TDragData& Data, TDropSource* Source, int32_t AllowedEffects,
                   int32_t& Effect) {
  Effect = DROPEFFECT_NONE;
  if (!Control || !Control->Handle()) return DRAGDROP_S_CANCEL;
  // The drag and its data belong to Qt from here: a program that takes the
  // drop asks for the bytes after exec has returned here (X11 keeps the drag
  // until that program says it is done), so they must outlive this call.
  auto* drag = new QDrag(Control->Handle());
  drag->setMimeData(ToMimeData(Data));
  if (Source) {
    QObject::connect(drag, &QDrag::actionChanged, drag, [Source](Qt::DropAction a) {
      Guarded([&] { Source->GiveFeedback(static_cast<int32_t>(a)); });
    });
  }
  // The low three bits of the drop effects, copy 1, move 2 and link 4, have the same values as
  // Qt's copy, move and link actions, so the mask converts them directly, and the result converts
  // back the same way.
  const Qt::DropAction done = drag->exec(static_cast<Qt::DropActions>(AllowedEffects & 7));
  if (done == Qt::IgnoreAction) return DRAGDROP_S_CANCEL;
  Effect = static_cast<int32_t>(done);
  return DRAGDROP_S_DROP;
}

}  // namespace gui
