#pragma once
// The demo's torch: a model whose skeleton carries an effect bone naming
// the demo's fire effect. The torch stands on the first room's floor; its
// instance (a shallow clone of the definition's skeleton) creates its own
// running fire, places it at the bone every frame and draws it.
//
//   DemoBoneFxFrame(n);   // between BeginFrame and EndFrame, after DemoFXFrame
//   DemoBoneFxDone();     // before the effect manager closes
void DemoBoneFxFrame(int frame);
void DemoBoneFxDone();
