// Long dashed lines in recordings. The player of a metafile draws a line of
// very many dashes (tens of thousands) as a solid line, so a recording
// keeps a long dashed line as pieces of whole periods of its pattern, each
// piece few enough dashes to be drawn as dashes; a player that clips skips
// the pieces it does not show.
#pragma once

class QPainter;
class QPointF;

// Periods of the pattern in one piece.
constexpr double kDashPiecePeriods = 4096;

// The line from a to b with the painter's pen, in pieces of
// kDashPiecePeriods periods of the given length (one piece when the period
// is not positive).
void DrawDashedPieces(QPainter& painter, QPointF a, QPointF b, double period);
