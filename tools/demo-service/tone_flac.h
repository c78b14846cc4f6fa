// Short stereo tones, 44.1 kHz and 16 bits, encoded to FLAC in memory with libFLAC.
#pragma once

#include <string>
#include <vector>

inline constexpr unsigned kToneSampleRate = 44100;
inline constexpr unsigned kToneChannels = 2;

// The notes (Hz), each sounding for noteSeconds with a soft attack and release, as a complete FLAC
// file. Throws std::runtime_error when the encoder fails.
std::string encodeToneFlac(const std::vector<double>& notes, double noteSeconds = 0.4);
