// The grid's own pictures, drawn by code: check boxes and radio buttons of
// two styles ("ZGCHK01".."ZGCHK08", "ZGRAD01".."ZGRAD08"), node glyphs
// ("ZGLEAFOPEN", "ZGLEAFCLOSE"), spin arrows ("ZGSPINUP", "ZGSPINDOWN"),
// panning marks ("INTLI1".."INTLI3") and the panning cursors 8000..8008.
// Every bitmap's top-left pixel is its transparent colour.
#pragma once

namespace grid {
// Registers the pictures with the module's resources; safe to call often.
void RegisterGridResources();
}  // namespace grid
