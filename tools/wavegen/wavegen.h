#pragma once
// A small PCM WAVE writer for the project's own sound fixtures: 16-bit
// mono RIFF WAVE files of generated signals (tones, noise bursts, a
// looping engine hum), written field by field in little-endian order.
//
//   std::vector<int16_t> pcm = WaveGenSignal(WAVEGEN_TONE, 22050, 0.5f, 440.0f);
//   WaveGenWrite("door.wav", pcm, 22050);
#include <cstdint>
#include <string>
#include <vector>

enum tWaveGenKind
{
    WAVEGEN_TONE = 0,     // a sine of the frequency with short fades at both ends
    WAVEGEN_NOISE = 1,    // a noise burst decaying to silence
    WAVEGEN_ENGINE = 2,   // a hum of the frequency and its harmonics; loops without a click
};

// The samples of a signal: rate x seconds samples (at least one). The noise
// is the same for the same arguments.
std::vector<int16_t> WaveGenSignal(tWaveGenKind kind, int rate, float seconds, float frequency);
// The bytes of a RIFF WAVE file (format 1, one channel, 16 bits) holding pcm.
std::vector<uint8_t> WaveGenBytes(const std::vector<int16_t>& pcm, int rate);
// Writes WaveGenBytes to path: 1, or 0 when the file cannot be written.
int WaveGenWrite(const std::string& path, const std::vector<int16_t>& pcm, int rate);
// The kind named "tone", "noise" or "engine"; -1 for another name.
int WaveGenKindOf(const std::string& name);
