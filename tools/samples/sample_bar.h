#pragma once
// The demo's mesh samples written with the engine's own savers:
// "Models/Bar/bar.model" (the skeleton Root, BarUpper at (-1, 0, 0),
// BarLower at (1, 0, 0) under it and Cube at (2.5, 0, -1) under Root) and
// "Models/Bar/bar.skin" (makeup "Default" with the strokes "DemoBarMesh"
// and "DemoBarPrelit", one level holding the skinned bar and the pre-lit
// cube), under folder. Files already there are kept.
//
//   BuildSampleBar(dataFolder);
//   cModel* bar = modelManager->GetModel("/models/bar/bar.skin", 0);
//
// The bar: 8 quads from x = -1 to 1, y from -0.25 to 0.25, in the plane
// z = -1 facing -z; left of -0.25 it follows BarUpper, right of 0.25
// BarLower, blended in between (18 vertices, mesh 0 of the level). The
// cube: half size 0.5 around Cube, four vertices per face (mesh 1).
//
// Returns 1 when both files exist afterwards.
int BuildSampleBar(const char* folder);
