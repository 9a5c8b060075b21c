#pragma once
// The demo's screen-refraction surface: one square drawn with a "PertRR"
// shader over the right half of the test scene. Its stream data
// ("RSDPertRRXBOX") is instanced from a data-item tree built in code, saved
// and loaded again, as a model file would bring it. Post-processing is
// asked for before the renderer is made; each frame the surface is drawn
// as the world draws its PertRR models: with post-processing on, once with
// the masking request at 1 and once at 0, else once (mask only).

// Before the renderer is made: the stand-in's card makes textures of any
// size, so the frame texture can take a whole copy of the window's target.
void DemoPertRRPrepare();
// Writes the shader script when missing, loads the shader, builds, saves
// and loads the stream. 1 when the surface can be drawn.
int DemoPertRRInit();
// Draws the surface (between BeginFrame and EndFrame, after the scene).
void DemoPertRRFrame(int frame);
void DemoPertRRDone();
