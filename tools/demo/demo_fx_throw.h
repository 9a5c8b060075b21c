#pragma once
// The demo's line and thrown-model effects: a beam from a lamp above the
// first room to the vehicle, its colours keyed and its texture strip
// animated, re-aimed every frame; a wheel cap thrown from the vehicle each
// time it starts its course again, bouncing and coming to rest. The log
// tells each throw and where the cap came to rest. Runs after
// DemoFXModelsFrame, which sets the vehicle's course up.
void DemoFXThrowFrame(int frame);
void DemoFXThrowDone();
