// Unit conversions. The formulas keep the order of operations of the
// document format's definitions, in extended precision, so that the values
// that land exactly on halves round the same way every time.
#include "preview/pvmeasurement.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>

int ScreenPPI() {
  return kScreenPixelsPerInch;
}

int32_t PvRound(Extended value) {
  // NaN has no integer neighbour, so it maps to 0; infinities are caught by the clamps below.
  if (std::isnan(value)) return 0;
  if (value >= Extended(INT32_MAX)) return INT32_MAX;
  if (value <= Extended(INT32_MIN)) return INT32_MIN;
  // nearbyint rounds in the current mode, which is to nearest, ties to even.
  return int32_t(std::nearbyintl(value));
}

Extended UnitsToMillimeters(int32_t u) {
  return Extended(u) / 100;
}

Extended UnitsToCentimeters(int32_t u) {
  return Extended(u) / 100 / 10;
}

Extended UnitsToInches(int32_t u) {
  return Extended(u) / 100 / 25.4L;
}

int32_t UnitsToPixels(int32_t u) {
  // Units are 1/2540 inch. For example, at a screen PPI of 96, 2540 units give 96 pixels and 10
  // units give 0.378, which rounds to 0.
  return PvRound(Extended(u) / 2540 * ScreenPPI());
}

int32_t CalculatePenWidth(int32_t PenWidth, int TargetPPI) {
  // The two PPIs are divided first and the width is multiplied after: width 3 for a 600 PPI device
  // and a 96 PPI screen gives 3 × 6.25 = 18.75, which rounds to 19.
  return PvRound(PenWidth * (Extended(TargetPPI) / ScreenPPI()));
}

int32_t CalculatePenWidth(const TPen& Pen, int TargetPPI) {
  return CalculatePenWidth(Pen.Width(), TargetPPI);
}

int PixelsPerInchX(const TCanvas& DC) {
  return GetDeviceCaps(DC, LOGPIXELSX);
}

int PixelsPerInchY(const TCanvas& DC) {
  return GetDeviceCaps(DC, LOGPIXELSY);
}

void FillPvUnits(TPvUnits& Units) {
  Units.Millimeters = Extended(Units.Units) / 100;
  Units.Centimeters = Extended(Units.Units) / 1000;
  Units.Inches = Extended(Units.Units) / 100 / 25.4L;
  Units.Pixels = PvRound(Units.Inches * ScreenPPI());
}

TPvUnits MakePvUnits(int32_t units) {
  TPvUnits u;
  u.Units = units;
  FillPvUnits(u);
  return u;
}

int32_t PvDocumentLength(int32_t units) {
  constexpr int32_t kKilometre = 100000000;
  // 100,000,000 units is one kilometre. Two clamped lengths add up to at most 200,000,000, well
  // inside int32, and so does their difference.
  return std::clamp(units, -kKilometre, kKilometre);
}

Extended ConvertValue(Extended Value, TPvMeasurement From, TPvMeasurement To) {
  // Every conversion goes through units first: 1 inch becomes 1 × 100 × 25.4 = 2540 units, and
  // 2540 / 100 gives 25.4 mm.
  Extended units = Value;
  switch (From) {
    case PvUnits:
      break;
    case PvPixels:
      units = Value * 100 * 25.4L / ScreenPPI();
      break;
    case PvMillimeters:
      units = Value * 100;
      break;
    case PvCentimeters:
      units = Value * 1000;
      break;
    case PvInches:
      units = Value * 100 * 25.4L;
      break;
  }
  switch (To) {
    case PvUnits:
      return units;
    case PvPixels:
      return units / 100 / 25.4L * ScreenPPI();
    case PvMillimeters:
      return units / 100;
    case PvCentimeters:
      return units / 1000;
    case PvInches:
      return units / 100 / 25.4L;
  }
  // Reached only for a To value outside the five enumerators, in which case the value comes back
  // in units.
  return units;
}

void TPvValue::Changed() {
  if (OnChange) OnChange(this);
}

int32_t TPvValue::AsPixels() const {
  return PvRound(Extended(AsUnits) / 2540 * ScreenPPI());
}

void TPvValue::SetAsPixels(int32_t P) {
  // A round trip through pixels can lose units: 10 units at 96 PPI read as 0 pixels, and setting
  // those 0 pixels stores 0 units.
  AsUnits = PvRound(Extended(P) * 2540 / ScreenPPI());
  Changed();
}

Extended TPvValue::AsMm() const {
  return Extended(AsUnits) / 100;
}

void TPvValue::SetAsMm(Extended M) {
  // Ties go to even: 0.125 mm is exactly 12.5 units and is stored as 12.
  AsUnits = PvRound(M * 100);
  Changed();
}

Extended TPvValue::AsCm() const {
  return Extended(AsUnits) / 100 / 10;
}

void TPvValue::SetAsCm(Extended C) {
  AsUnits = PvRound(C * 100 * 10);
  Changed();
}

Extended TPvValue::AsInches() const {
  return Extended(AsUnits) / 100 / 25.4L;
}

void TPvValue::SetAsInches(Extended I) {
  AsUnits = PvRound(I * 100 * 25.4L);
  Changed();
}
