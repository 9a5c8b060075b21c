#pragma once
// The host's units against the bodies': the forces and masses a host gives
// an object's facade reach its body scaled by this (a body of the facade's
// 10 kg has mass 1), so that what a body adds itself in its own units
// matches what the host would have added.
constexpr float PHYS_HOST_FORCE_SCALE = 0.1f;
