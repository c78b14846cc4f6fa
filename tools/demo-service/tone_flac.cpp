/*
 * Turns a list of note frequencies into stereo 16-bit samples and encodes them into a FLAC file
 * held in memory. renderNotes builds the interleaved samples. encodeToneFlac configures a libFLAC
 * stream encoder whose write, seek and tell callbacks all work on one MemorySink. Seeking lets the
 * encoder go back at finish and overwrite the header it wrote first, and the sink's bytes are then
 * returned.
 */
#include "tone_flac.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace {

// Where the encoder writes: a growing buffer with a position, so the encoder can seek back and
// complete the stream header (sample count and MD5) when it finishes.
struct MemorySink {
    std::string bytes;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t count,
                                          unsigned, unsigned, void* data) {
    auto* sink = static_cast<MemorySink*>(data);
    // The buffer grows only when a write runs past its end; after a seek back, bytes are
    // overwritten in place.
    if (sink->position + count > sink->bytes.size()) {
        sink->bytes.resize(sink->position + count);
    }
    std::copy(buffer, buffer + count, sink->bytes.begin() + static_cast<std::ptrdiff_t>(sink->position));
    sink->position += count;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* sink = static_cast<MemorySink*>(data);
    // A seek may land exactly at the end but never beyond it.
    if (offset > sink->bytes.size()) {
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    sink->position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellPosition(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<const MemorySink*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};

// Interleaved stereo samples; the second channel plays the note an octave lower, quieter.
std::vector<FLAC__int32> renderNotes(const std::vector<double>& notes, double noteSeconds) {
    // With the default 0.4 s, each note is 17640 frames, and ramp is 441.
    const auto perNote = static_cast<std::size_t>(noteSeconds * kToneSampleRate);
    const std::size_t ramp = kToneSampleRate / 100; // 10 ms attack and release avoid clicks
    std::vector<FLAC__int32> samples;
    samples.reserve(notes.size() * perNote * kToneChannels);
    for (double frequency : notes) {
        for (std::size_t i = 0; i < perNote; ++i) {
            const double t = static_cast<double>(i) / kToneSampleRate;
            // edge rises linearly from 0 to 1 over the first 441 frames and falls back to 0 at the
            // note's last frame: at i = 220 it is 220 / 441 ≈ 0.5.
            const double edge = static_cast<double>(std::min({i, perNote - 1 - i, ramp})) / ramp;
            const double left = 0.5 * std::sin(2 * std::numbers::pi * frequency * t);
            // Using pi rather than 2·pi halves the frequency, giving the octave lower; t restarts
            // at zero for each note.
            const double right = 0.3 * std::sin(std::numbers::pi * frequency * t);
            // Peaks stay near 0.5 × 32767 ≈ 16384, well inside 16 bits.
            samples.push_back(static_cast<FLAC__int32>(std::lround(left * edge * 32767)));
            samples.push_back(static_cast<FLAC__int32>(std::lround(right * edge * 32767)));
        }
    }
    return samples;
}

} // namespace

std::string encodeToneFlac(const std::vector<double>& notes, double noteSeconds) {
    const std::vector<FLAC__int32> samples = renderNotes(notes, noteSeconds);
    const auto frames = static_cast<unsigned>(samples.size() / kToneChannels);

    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder) {
        throw std::runtime_error("libFLAC: no encoder");
    }
    FLAC__StreamEncoder* e = encoder.get();
    // The setters must all run before init_stream, and && stops at the first one refused.
    bool ok = FLAC__stream_encoder_set_channels(e, kToneChannels) &&
              FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
              FLAC__stream_encoder_set_sample_rate(e, kToneSampleRate) &&
              FLAC__stream_encoder_set_compression_level(e, 5) &&
              FLAC__stream_encoder_set_total_samples_estimate(e, frames);
    MemorySink sink;
    if (!ok || FLAC__stream_encoder_init_stream(e, writeBytes, seekTo, tellPosition, nullptr, &sink) !=
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        throw std::runtime_error("libFLAC: encoder set-up failed");
    }
    ok = FLAC__stream_encoder_process_interleaved(e, samples.data(), frames);
    // finish is placed first in the expression so that it runs even when processing failed.
    ok = FLAC__stream_encoder_finish(e) && ok;
    if (!ok) {
        throw std::runtime_error(std::string("libFLAC: ") +
                                 FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
    }
    return std::move(sink.bytes);
}
