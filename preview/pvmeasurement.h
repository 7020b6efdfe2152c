// Lengths of a preview document: integer counts of 0.01 mm ("units", 2540 to
// the inch) and their conversions to millimetres, centimetres, inches and
// screen pixels. Every conversion to an integer rounds to the nearest integer,
// halves to the even neighbour.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/extended.h"
#include "platform/gui/graphics.h"

enum TPvMeasurement { PvUnits, PvPixels, PvMillimeters, PvCentimeters, PvInches };

// One length in every unit, filled from Units by FillPvUnits.
struct TPvUnits {
  int32_t Units = 0;
  int32_t Pixels = 0;
  Extended Millimeters = 0;
  Extended Centimeters = 0;
  Extended Inches = 0;
};

// The screen's logical pixels per inch.
int ScreenPPI();
// Round to nearest, ties to even; values beyond the int32 range stop at its ends.
int32_t PvRound(Extended value);

Extended UnitsToMillimeters(int32_t u);
Extended UnitsToCentimeters(int32_t u);
Extended UnitsToInches(int32_t u);
int32_t UnitsToPixels(int32_t u);
// A screen pen width scaled to a device of TargetPPI.
int32_t CalculatePenWidth(int32_t PenWidth, int TargetPPI);
int32_t CalculatePenWidth(const TPen& Pen, int TargetPPI);
int PixelsPerInchX(const TCanvas& DC);
int PixelsPerInchY(const TCanvas& DC);
void FillPvUnits(TPvUnits& Units);
TPvUnits MakePvUnits(int32_t units);
// A page size or margin read from a document, taken up to a kilometre either
// way, so that the layout's sums and differences of lengths stay in range.
int32_t PvDocumentLength(int32_t units);
// Through units, without rounding.
Extended ConvertValue(Extended Value, TPvMeasurement From, TPvMeasurement To);

// A length with change notification.
class TPvValue : public TObject {
 public:
  // Read and written directly, without notification.
  int32_t AsUnits = 0;
  // Called after every SetAs... call, even when the value stayed the same.
  TNotifyEvent OnChange;

  int32_t AsPixels() const;
  void SetAsPixels(int32_t P);
  Extended AsMm() const;
  void SetAsMm(Extended M);
  Extended AsCm() const;
  void SetAsCm(Extended C);
  Extended AsInches() const;
  void SetAsInches(Extended I);

 private:
  void Changed();
};
