// Pascal-style sets over an enumeration with at most 64 values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

template <typename E>
class Set {
  static_assert(std::is_enum_v<E>, "Set is over an enumeration");

 public:
  constexpr Set() = default;
  constexpr Set(std::initializer_list<E> items) {
    // The list's order and repeats make no difference: naming a value twice sets the same bit
    // again.
    for (E e : items) bits_ |= Bit(e);
  }
  constexpr bool contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr Set operator|(Set o) const { return FromBits(bits_ | o.bits_); }
  constexpr Set operator+(Set o) const { return FromBits(bits_ | o.bits_); }
  // Difference keeps the bits of this set that are not in o, and * keeps the bits in both, so {A,
  // C} - {C} is {A} and {A, C} * {C} is {C}.
  constexpr Set operator-(Set o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr Set operator*(Set o) const { return FromBits(bits_ & o.bits_); }
  constexpr Set& operator+=(Set o) { bits_ |= o.bits_; return *this; }
  constexpr Set& operator-=(Set o) { bits_ &= ~o.bits_; return *this; }
  constexpr Set& operator+=(E e) { bits_ |= Bit(e); return *this; }
  constexpr Set& operator-=(E e) { bits_ &= ~Bit(e); return *this; }
  constexpr bool operator==(const Set&) const = default;
  constexpr uint64_t bits() const { return bits_; }
  // The mask is stored as given, with no check against the values of E.
  static constexpr Set FromBits(uint64_t b) { Set s; s.bits_ = b; return s; }

 private:
  // An enumerator whose value is 3 maps to the mask 1 << 3, which is 8.
  static constexpr uint64_t Bit(E e) { return uint64_t(1) << static_cast<unsigned>(e); }
  uint64_t bits_ = 0;
};
