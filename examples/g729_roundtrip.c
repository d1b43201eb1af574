/* Encodes a raw file of 16-bit mono 8 kHz samples (host byte order) into
 * G.729 payload frames, carries them in RTP-style packets of up to two frames
 * (the SID frame last, nothing sent for untransmitted frames), splits and
 * decodes each packet as a receiver does, and writes the decoded samples as
 * raw 16-bit samples.
 *
 *   g729_roundtrip input.raw output.raw [vad]     (vad: 1 on, the default; 0 off)
 *
 * Uses only g729/g729_c.h. The output is written to a temporary file beside
 * it and renamed when complete. */
#include <g729/g729_c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FRAMES_PER_PACKET 2

struct packet {
  long first_frame; /* the frame number its first frame stands for (the RTP timestamp / 80) */
  size_t bytes;
  uint8_t payload[FRAMES_PER_PACKET * G729_MAX_FRAME_BYTES];
};

struct receiver {
  g729_decoder *dec;
  long next_frame; /* the next frame the receiver has to produce */
  FILE *out;
  int failed;
};

static void put_frame(struct receiver *rx, const int16_t pcm[G729_FRAME_SAMPLES]) {
  if (fwrite(pcm, sizeof pcm[0], G729_FRAME_SAMPLES, rx->out) != G729_FRAME_SAMPLES) rx->failed = 1;
  rx->next_frame++;
}

/* A packet arrives: the frames not sent before it were untransmitted (the
 * decoder goes on with comfort noise); then its speech frames, then its SID. */
static void receive(struct receiver *rx, const struct packet *p) {
  int16_t pcm[G729_FRAME_SAMPLES];
  size_t speech_frames, i;
  int has_sid;
  while (rx->next_frame < p->first_frame) {
    g729_decode(rx->dec, NULL, 0, pcm);
    put_frame(rx, pcm);
  }
  if (g729_payload_split(p->bytes, &speech_frames, &has_sid) != G729_OK) {
    g729_decode_lost(rx->dec, pcm); /* a malformed payload: none of it is decoded */
    put_frame(rx, pcm);
    return;
  }
  for (i = 0; i < speech_frames; ++i) {
    g729_decode(rx->dec, p->payload + i * G729_SPEECH_FRAME_BYTES, G729_SPEECH_FRAME_BYTES, pcm);
    put_frame(rx, pcm);
  }
  if (has_sid) {
    g729_decode(rx->dec, p->payload + speech_frames * G729_SPEECH_FRAME_BYTES, G729_SID_FRAME_BYTES, pcm);
    put_frame(rx, pcm);
  }
}

int main(int argc, char **argv) {
  const char *in_name, *out_name;
  char tmp_name[4096];
  FILE *in;
  g729_encoder *enc;
  struct receiver rx = {NULL, 0, NULL, 0};
  struct packet p = {0, 0, {0}};
  int16_t pcm[G729_FRAME_SAMPLES];
  long frame = 0, counts[3] = {0, 0, 0};
  int frames_in_packet = 0;

  if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "0") != 0 && strcmp(argv[3], "1") != 0)) {
    fprintf(stderr, "usage: %s input.raw output.raw [vad: 1 (default) or 0]\n", argv[0]);
    return 1;
  }
  in_name = argv[1];
  out_name = argv[2];
  if ((size_t)snprintf(tmp_name, sizeof tmp_name, "%s.tmp", out_name) >= sizeof tmp_name) {
    fprintf(stderr, "%s: name too long\n", out_name);
    return 1;
  }
  in = fopen(in_name, "rb");
  if (in == NULL) {
    fprintf(stderr, "%s: cannot open for reading\n", in_name);
    return 1;
  }
  rx.out = fopen(tmp_name, "wb");
  if (rx.out == NULL) {
    fprintf(stderr, "%s: cannot open for writing\n", tmp_name);
    fclose(in);
    return 1;
  }
  enc = g729_encoder_create(argc == 4 ? atoi(argv[3]) : 1);
  rx.dec = g729_decoder_create();
  if (enc == NULL || rx.dec == NULL) {
    fprintf(stderr, "g729: %s\n", g729_strerror(G729_ERROR_OUT_OF_MEMORY));
    rx.failed = 1;
  }

  while (!rx.failed) {
    size_t n = fread(pcm, sizeof pcm[0], G729_FRAME_SAMPLES, in);
    int bytes;
    if (n == 0) break;
    memset(pcm + n, 0, (G729_FRAME_SAMPLES - n) * sizeof pcm[0]); /* a short last frame ends in silence */
    bytes = g729_encode(enc, pcm, p.payload + p.bytes);
    if (bytes < 0) {
      fprintf(stderr, "g729: %s\n", g729_strerror(bytes));
      rx.failed = 1;
      break;
    }
    counts[bytes == G729_SPEECH_FRAME_BYTES ? 0 : bytes == G729_SID_FRAME_BYTES ? 1 : 2]++;
    if (bytes == 0) {
      /* Nothing to send: close the packet in progress, the next starts later. */
      if (p.bytes > 0) receive(&rx, &p);
      p.bytes = 0;
      frames_in_packet = 0;
    } else {
      if (frames_in_packet == 0) p.first_frame = frame;
      p.bytes += (size_t)bytes;
      if (++frames_in_packet == FRAMES_PER_PACKET || bytes == G729_SID_FRAME_BYTES) {
        receive(&rx, &p);
        p.bytes = 0;
        frames_in_packet = 0;
      }
    }
    frame++;
  }
  if (p.bytes > 0 && !rx.failed) receive(&rx, &p);
  while (!rx.failed && rx.next_frame < frame) { /* untransmitted frames at the end */
    g729_decode(rx.dec, NULL, 0, pcm);
    put_frame(&rx, pcm);
  }

  if (ferror(in)) {
    fprintf(stderr, "%s: read error\n", in_name);
    rx.failed = 1;
  }
  fclose(in);
  if (fclose(rx.out) != 0) rx.failed = 1;
  g729_encoder_destroy(enc);
  g729_decoder_destroy(rx.dec);
  if (rx.failed || rename(tmp_name, out_name) != 0) {
    fprintf(stderr, "%s: not written\n", out_name);
    remove(tmp_name);
    return 1;
  }
  printf("libg729 %s: %ld frames: %ld speech, %ld SID, %ld untransmitted\n", g729_version(), frame, counts[0],
         counts[1], counts[2]);
  return 0;
}
