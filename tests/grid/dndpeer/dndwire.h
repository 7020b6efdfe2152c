// What crosses between two programs in a drag: the types the source offers
// and the bytes it hands over when the target asks for one. Written as a
// list of (type, bytes) pairs, each part a 32-bit length and its bytes.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDropEvent>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <istream>
#include <ostream>
#include <utility>
#include <vector>

namespace dndwire {

using Offer = std::vector<std::pair<QString, QByteArray>>;

inline void WritePart(std::ostream& out, const QByteArray& b) {
  const uint32_t n = static_cast<uint32_t>(b.size());
  out.write(reinterpret_cast<const char*>(&n), sizeof n);
  out.write(b.constData(), b.size());
}

inline bool ReadPart(std::istream& in, QByteArray& b) {
  uint32_t n = 0;
  if (!in.read(reinterpret_cast<char*>(&n), sizeof n)) return false;
  b.resize(static_cast<qsizetype>(n));
  return static_cast<bool>(in.read(b.data(), n));
}

inline void Write(std::ostream& out, const Offer& offer) {
  for (const auto& [type, bytes] : offer) {
    WritePart(out, type.toUtf8());
    WritePart(out, bytes);
  }
}

inline Offer Read(std::istream& in) {
  Offer offer;
  QByteArray type, bytes;
  while (ReadPart(in, type) && ReadPart(in, bytes)) offer.emplace_back(QString::fromUtf8(type), bytes);
  return offer;
}

// Everything a source's data gives, type by type, at the moment it is asked.
inline Offer FromMime(const QMimeData& mime) {
  Offer offer;
  for (const QString& type : mime.formats()) offer.emplace_back(type, mime.data(type));
  return offer;
}

// The data as a target in another program sees it: only the offered types,
// each with the bytes the source handed over.
class OfferedData : public QMimeData {
 public:
  explicit OfferedData(Offer offer) : offer_(std::move(offer)) {}
  QStringList formats() const override {
    QStringList out;
    for (const auto& part : offer_) out << part.first;
    return out;
  }
  bool hasFormat(const QString& type) const override { return formats().contains(type); }

 protected:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    for (const auto& part : offer_)
      if (part.first == type) return part.second;
    return QVariant();
  }

 private:
  Offer offer_;
};

// A drag that arrives in this program and is let go at a point of a window
// (top-level coordinates), delivered as Qt delivers one from the system: the
// widget under the point hears the drag enter, move and drop. False when the
// target refused it.
inline bool DeliverDrop(QWidget* top, QPoint at, const QMimeData* data) {
  QWidget* target = top->childAt(at);
  if (!target) target = top;
  const QPoint p = target->mapFrom(top, at);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(p, actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(p, actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  // A target that refuses the drag where the mouse rests is not given the
  // drop: the system ends the drag there with nothing taken.
  if (!move.isAccepted()) return false;
  QDropEvent drop(QPointF(p), actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace dndwire
