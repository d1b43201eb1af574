/* Compiled as C99 with warnings as errors: the C header is valid C, and a C
 * caller reaches every function. Returns 0 when a second of a tone goes
 * through encoder and decoder as the header describes. */
#include "g729/g729_c.h"

#include <string.h>

int c_header_round_trip(void);

int c_header_round_trip(void) {
  g729_encoder *enc = g729_encoder_create(1);
  g729_decoder *dec = g729_decoder_create();
  int16_t pcm[G729_FRAME_SAMPLES];
  uint8_t frame[G729_MAX_FRAME_BYTES];
  size_t speech_frames = 0;
  int has_sid = 0, n, i, failures = 0;

  if (enc == NULL || dec == NULL) return 1;
  for (n = 0; n < 100; ++n) {
    int bytes;
    for (i = 0; i < G729_FRAME_SAMPLES; ++i) pcm[i] = (int16_t)(n < 50 ? ((i / 10) % 2 ? 4000 : -4000) : 0);
    bytes = g729_encode(enc, pcm, frame);
    if (bytes != G729_SPEECH_FRAME_BYTES && bytes != G729_SID_FRAME_BYTES && bytes != 0) failures++;
    if (g729_decode(dec, bytes == 0 ? NULL : frame, (size_t)bytes, pcm) != G729_OK) failures++;
  }
  g729_decode_lost(dec, pcm);
  if (g729_decode(dec, frame, 5, pcm) != G729_ERROR_FRAME_SIZE) failures++;
  if (g729_payload_split(22, &speech_frames, &has_sid) != G729_OK || speech_frames != 2 || has_sid != 1) failures++;
  if (g729_payload_split(21, &speech_frames, &has_sid) != G729_ERROR_MALFORMED_PAYLOAD) failures++;
  if (g729_encoder_reset(enc) != G729_OK || g729_decoder_reset(dec) != G729_OK) failures++;
  if (strlen(g729_strerror(G729_ERROR_FRAME_SIZE)) == 0 || strlen(g729_version()) == 0) failures++;
  if (G729_SAMPLE_RATE / 100 != G729_FRAME_SAMPLES) failures++;
  g729_encoder_destroy(enc);
  g729_decoder_destroy(dec);
  return failures;
}
