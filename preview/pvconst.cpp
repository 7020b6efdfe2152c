/*
 * Computes a polygon point's coordinate keys as 61 (X) or 62 (Y) plus (i + 1) thousandths.
 */
#include "preview/pvconst.h"

Extended PolyPointX(int32_t i) {
  // For example, i = 4 gives 61.005.
  return 61 + Extended(i + 1) / 1000;
}

Extended PolyPointY(int32_t i) {
  return 62 + Extended(i + 1) / 1000;
}
