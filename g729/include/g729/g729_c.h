/* G.729 Annex A speech codec with Annex B voice-activity detection,
 * discontinuous transmission and comfort noise, for C programs.
 *
 * Audio: 8 kHz mono, 16-bit samples, in frames of 80 samples (10 ms).
 * Payload frames, as RTP payload type 18 carries them: 10 bytes a speech
 * frame, 2 bytes a SID (comfort-noise) frame, 0 bytes an untransmitted frame.
 * An RTP payload holds zero or more speech frames and at most one SID frame,
 * which comes last; g729_payload_split tells how a payload divides.
 *
 * Handles are independent: any number may be in use at once from different
 * threads, one thread per handle at a time. The library has no global
 * mutable state and allocates only when a handle is created.
 *
 * Every function checks its arguments: a NULL handle or buffer gets a
 * negative error code (or, for the void functions, nothing happens), never a
 * crash. Valid C99 and C++. */
#ifndef G729_C_H
#define G729_C_H

#include <stddef.h>
#include <stdint.h>

#include "g729/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame sizes. */
#define G729_SAMPLE_RATE 8000        /* samples per second */
#define G729_FRAME_SAMPLES 80        /* samples per 10 ms frame */
#define G729_SPEECH_FRAME_BYTES 10   /* payload bytes of a speech frame */
#define G729_SID_FRAME_BYTES 2       /* payload bytes of a SID frame */
#define G729_MAX_FRAME_BYTES 10      /* room g729_encode needs for its frame */

/* Return codes: 0 success, negative an error (g729_strerror gives its text). */
#define G729_OK 0
#define G729_ERROR_NULL_ARGUMENT (-1)     /* a handle or buffer was NULL */
#define G729_ERROR_FRAME_SIZE (-2)        /* a payload frame of neither 10, 2 nor 0 bytes */
#define G729_ERROR_MALFORMED_PAYLOAD (-3) /* an RTP payload of neither 10k nor 10k + 2 bytes */
#define G729_ERROR_OUT_OF_MEMORY (-4)
#define G729_ERROR_INTERNAL (-5)          /* an unexpected failure inside the library */

typedef struct g729_encoder g729_encoder;
typedef struct g729_decoder g729_decoder;

/* vad != 0: detection, DTX and comfort noise on. NULL when out of memory. */
G729_EXPORT g729_encoder *g729_encoder_create(int vad);
/* NULL is accepted. */
G729_EXPORT void g729_encoder_destroy(g729_encoder *enc);
/* Back to the state of a new encoder (the VAD setting stays). 0, or
 * G729_ERROR_NULL_ARGUMENT. */
G729_EXPORT int g729_encoder_reset(g729_encoder *enc);

/* One 10 ms frame in; writes its payload frame and returns the size: 10
 * speech, 2 SID, 0 untransmitted; a negative error code for a NULL handle or
 * buffer. */
G729_EXPORT int g729_encode(g729_encoder *enc, const int16_t pcm[80], uint8_t frame[10]);

/* NULL when out of memory. */
G729_EXPORT g729_decoder *g729_decoder_create(void);
/* NULL is accepted. */
G729_EXPORT void g729_decoder_destroy(g729_decoder *dec);
/* Back to the state of a new decoder. 0, or G729_ERROR_NULL_ARGUMENT. */
G729_EXPORT int g729_decoder_reset(g729_decoder *dec);

/* bytes 10 speech, 2 SID, 0 untransmitted (frame may then be NULL); writes 80
 * post-filtered, post-processed samples and returns 0. Any other size, or a
 * NULL frame with bytes > 0: returns a negative error code, and the frame is
 * concealed as a lost one (pcm is still written). A NULL dec: the error code,
 * and pcm (when not NULL) is written with silence. */
G729_EXPORT int g729_decode(g729_decoder *dec, const uint8_t *frame, size_t bytes, int16_t pcm[80]);

/* A frame lost in transit, concealed from what came before. With a NULL dec,
 * pcm (when not NULL) is written with silence. */
G729_EXPORT void g729_decode_lost(g729_decoder *dec, int16_t pcm[80]);

/* How an RTP payload of `bytes` bytes divides into frames: *speech_frames
 * speech frames of 10 bytes from its start, then a SID frame of 2 bytes when
 * *has_sid is 1. Returns 0; G729_ERROR_MALFORMED_PAYLOAD when bytes is
 * neither 10k nor 10k + 2 (then none of the payload should be decoded, and
 * the outputs are set to 0); G729_ERROR_NULL_ARGUMENT for a NULL output. */
G729_EXPORT int g729_payload_split(size_t bytes, size_t *speech_frames, int *has_sid);

/* Text of a return code (never NULL; static storage). */
G729_EXPORT const char *g729_strerror(int code);
/* The library's version, "major.minor.patch" (static storage). */
G729_EXPORT const char *g729_version(void);

#ifdef __cplusplus
}
#endif

#endif /* G729_C_H */
