// The page of `g729 report`: one self-contained HTML file that plays, draws
// and measures what the codec did to a recording (the original as coded,
// 8 kHz mono, and each decoded version of it).
//
// The caller codes the recording and hands over everything per version: the
// decoded samples, the type of every 10 ms frame, the payload bytes the
// encoder sent for it, the codec's events and the audio already encoded
// (FLAC or WAV bytes with their MIME type). BuildReportHtml computes the
// waveform envelopes, spectrograms, segmental SNR and log-spectral distance
// (overall and per second), bit rates and frame counts, and returns the page:
// its data as JSON in <script type="application/json" id="report-data">
// (keys in report/README.md), the audio as base64 in
// <script type="application/octet-stream" id="audio-N">, scripts and styles
// inlined. The page makes no network request.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "g729/g729.h"

namespace g729::report {

inline constexpr int kSampleRate = 8000;

// What the recording was before it was coded.
struct InputDescription {
  std::string source;       // file name as the user gave it (any bytes; shown escaped)
  int sample_rate = kSampleRate;  // of the file, Hz
  int channels = 1;         // of the file
  bool resampled = false;   // converted to 8 kHz (and mixed to mono) before coding
};

// An audio file in memory, as the page plays it.
struct AudioBlob {
  std::vector<uint8_t> bytes;
  std::string mime_type;  // "audio/flac" or "audio/wav"
};

enum class FrameType : uint8_t { kSpeech, kSid, kUntransmitted, kLost };

struct Version {
  std::string label;          // "VAD off", "VAD on", "VAD on, 5 % loss"
  bool vad = false;
  double loss_percent = 0;    // share of frames lost on the way, 0 for none
  double loss_burst = 0;      // mean burst length in frames of the loss model, 0 for none
  uint64_t loss_seed = 0;     // seed of the loss model
  std::vector<int16_t> decoded;     // as many samples as the original
  std::vector<FrameType> frames;    // one per 10 ms frame: ceil(samples / 80)
  std::vector<uint8_t> sent_bytes;  // payload bytes the encoder sent per frame (10, 2 or 0);
                                    // a lost frame was sent (10 or 2) and counts with its bytes
  CodecEvents encoder_events;
  CodecEvents decoder_events;
  AudioBlob audio;
};

struct ReportInput {
  InputDescription input;
  std::vector<int16_t> original;  // 8 kHz mono, as fed to the encoder
  AudioBlob original_audio;
  std::vector<Version> versions;  // at least one
};

// Codes a recording as a sender and receiver would, frame by frame through
// g729::Encoder(vad) and g729::Decoder (payload frames of 10, 2 or 0 bytes),
// the last frame padded with zeros and the output cut to the recording's
// length. `next_lost`, when given, is asked for each sent frame (speech or
// SID; an untransmitted frame is not sent) whether the channel loses it; a
// lost frame is concealed by the decoder. Fills all of a Version but its
// label, loss description and audio.
Version CodeVersion(std::span<const int16_t> samples, bool vad, const std::function<bool()>& next_lost = {});

// The whole page. Throws std::invalid_argument naming the problem when the
// input does not hang together (no samples, no version, a version whose
// sample or frame count differs from the original's, an empty audio blob, a
// payload size that does not fit its frame type).
std::string BuildReportHtml(const ReportInput& input);

}  // namespace g729::report
