// The clipboard object on Qt's clipboard.
#include "platform/gui/clipbrd.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gui/qtext.h"

namespace {

// Maps clipboard format numbers to MIME types and collects clipboard writes in a private
// QMimeData. Names registered by RegisterClipboardFormat get numbers from kFirstRegistered upward,
// kept in one process-wide table behind a mutex. MimeOf turns a number back into text/plain,
// text/rtf or a MIME type built from the name. Writes go to pending_, which Pending seeds with a
// copy of what the system clipboard already holds. The last Close hands pending_ to the system
// through Publish, and reads look at pending_ first and fall back to the system clipboard.
constexpr uint32_t kFirstRegistered = 0xC000;
const char* const kTextMime = "text/plain";
const char* const kRtfMime = "text/rtf";

struct FormatTable {
  std::mutex lock;
  std::map<AnsiString, uint32_t> byName;  // upper-cased name
  std::vector<AnsiString> names;          // index = number - kFirstRegistered
};

FormatTable& Formats() {
  static FormatTable table;
  return table;
}

// The MIME type a format travels under; empty for an unknown number.
QString MimeOf(uint32_t Format) {
  if (Format == CF_TEXT) return QString::fromLatin1(kTextMime);
  FormatTable& t = Formats();
  std::lock_guard<std::mutex> guard(t.lock);
  // The subtraction is done only when Format is at least kFirstRegistered, so an unsigned wrap
  // cannot hide an out-of-range number.
  if (Format < kFirstRegistered || Format - kFirstRegistered >= t.names.size()) return QString();
  const AnsiString& name = t.names[Format - kFirstRegistered];
  if (UpperCase(name) == "RICH TEXT FORMAT") return QString::fromLatin1(kRtfMime);
  return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(gui::ToQ(name));
}

QClipboard* System() {
  return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

AnsiString BytesOf(const QMimeData* data, uint32_t Format) {
  if (!data) return AnsiString();
  if (Format == CF_TEXT) {
    if (!data->hasText()) return AnsiString();
    AnsiString text = gui::FromQ(data->text());
    // Text is cut at its first zero byte, the same rule SetAsBytes applies when writing.
    size_t zero = text.find('\0');
    return zero == AnsiString::npos ? text : text.substr(0, zero);
  }
  QString mime = MimeOf(Format);
  if (mime.isEmpty() || !data->hasFormat(mime)) return AnsiString();
  QByteArray bytes = data->data(mime);
  return AnsiString(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

QString gui::FormatMime(uint32_t Format) {
  return MimeOf(Format);
}

uint32_t RegisterClipboardFormat(const AnsiString& Name) {
  if (Name.empty()) return 0;
  FormatTable& t = Formats();
  std::lock_guard<std::mutex> guard(t.lock);
  AnsiString key = UpperCase(Name);
  auto it = t.byName.find(key);
  if (it != t.byName.end()) return it->second;
  // The first name registered gets 0xC000 and the second 0xC001. Registering "rich text format"
  // after "Rich Text Format" returns the earlier number, because lookup uses the upper-cased key.
  uint32_t number = kFirstRegistered + static_cast<uint32_t>(t.names.size());
  t.names.push_back(Name);
  t.byName.emplace(key, number);
  return number;
}

TClipboard::TClipboard() = default;
TClipboard::~TClipboard() = default;

QMimeData* TClipboard::Pending() {
  if (!pending_) {
    pending_ = std::make_unique<QMimeData>();
    QClipboard* system = System();
    // Copying the current contents means a format set between Open and Close is added beside the
    // ones already there, instead of replacing them.
    if (const QMimeData* now = system ? system->mimeData() : nullptr)
      for (const QString& f : now->formats()) pending_->setData(f, now->data(f));
  }
  return pending_.get();
}

void TClipboard::Publish() {
  QClipboard* system = System();
  // Without a running application there is no system clipboard, so the collected formats are
  // dropped.
  if (!pending_ || !system) {
    pending_.reset();
    return;
  }
  // setMimeData takes ownership of the data, so the pointer is released rather than freed.
  system->setMimeData(pending_.release());
}

void TClipboard::Open() {
  ++openCount_;
}

void TClipboard::Close() {
  // A Close without a matching Open does nothing, so the count never goes negative.
  if (openCount_ == 0) return;
  if (--openCount_ == 0) Publish();
}

void TClipboard::Clear() {
  Open();
  // An empty pending object is not seeded from the system clipboard, so the next Close publishes
  // only what is set after this point.
  pending_ = std::make_unique<QMimeData>();
  Close();
}

bool TClipboard::HasFormat(uint32_t Format) const {
  const QMimeData* data = pending_ ? pending_.get() : (System() ? System()->mimeData() : nullptr);
  if (!data) return false;
  if (Format == CF_TEXT) return data->hasText();
  QString mime = MimeOf(Format);
  return !mime.isEmpty() && data->hasFormat(mime);
}

AnsiString TClipboard::AsText() const {
  return GetAsBytes(CF_TEXT);
}

void TClipboard::SetAsText(const AnsiString& Value) {
  Open();
  // Because Clear runs inside the outer Open, the emptying and the new text reach the system
  // together at the final Close.
  Clear();
  SetAsBytes(CF_TEXT, Value);
  Close();
}

AnsiString TClipboard::GetAsBytes(uint32_t Format) const {
  return BytesOf(pending_ ? pending_.get() : (System() ? System()->mimeData() : nullptr), Format);
}

void TClipboard::SetAsBytes(uint32_t Format, const AnsiString& Data) {
  QString mime = MimeOf(Format);
  // Throws before Open, so a failed call leaves the open count unchanged.
  if (mime.isEmpty()) throw EClipboardException("Clipboard does not support format " + IntToStr(Format));
  Open();
  if (Format == CF_TEXT) {
    size_t zero = Data.find('\0');
    Pending()->setText(gui::ToQ(zero == AnsiString::npos ? Data : Data.substr(0, zero)));
  } else {
    Pending()->setData(mime, QByteArray(Data.data(), static_cast<qsizetype>(Data.size())));
  }
  Close();
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
