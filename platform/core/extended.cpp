// Extended values to and from their ten bytes.
#include "platform/core/extended.h"

#include <cstring>

TExtendedBytes ExtendedToBytes(Extended value) {
  // The padding bytes of a long double in memory are undefined; only the
  // first ten belong to the number.
  uint8_t raw[sizeof(Extended)] = {};
  std::memcpy(raw, &value, sizeof(Extended));
  TExtendedBytes bytes;
  std::memcpy(bytes.data(), raw, bytes.size());
  return bytes;
}

Extended ExtendedFromBytes(const uint8_t* bytes) {
  uint8_t raw[sizeof(Extended)] = {};
  std::memcpy(raw, bytes, 10);
  Extended value;
  std::memcpy(&value, raw, sizeof(Extended));
  return value;
}

bool SameExtended(Extended a, Extended b) {
  return ExtendedToBytes(a) == ExtendedToBytes(b);
}

void WriteExtended(TStream& stream, Extended value) {
  TExtendedBytes bytes = ExtendedToBytes(value);
  stream.WriteBuffer(bytes.data(), int32_t(bytes.size()));
}

Extended ReadExtended(TStream& stream) {
  uint8_t bytes[10];
  stream.ReadBuffer(bytes, 10);
  return ExtendedFromBytes(bytes);
}
