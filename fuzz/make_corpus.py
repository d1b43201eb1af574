#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus: a few tiny WAV files for the input-file
fuzzer and a few byte strings for the codec-chain fuzzer (first byte: 0 PCM,
1 decoder records, 2 serial frames)."""
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def chunk(cid, body, declared=None):
    size = len(body) if declared is None else declared
    return cid + struct.pack("<I", size) + body + (b"\0" if len(body) % 2 else b"")


def wave(samples, fmt=None, after=b"", declared=None):
    fmt = fmt or struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    return chunk(b"RIFF", b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", samples, declared) + after)


def tone(n, freq=200.0, amp=8000):
    return b"".join(struct.pack("<h", int(amp * math.sin(2 * math.pi * freq * i / 8000))) for i in range(n))


def write(folder, name, data):
    path = os.path.join(here, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


write("input_file", "empty_data.wav", wave(b""))
write("input_file", "one_frame.wav", wave(tone(80)))
write("input_file", "short_last_frame_and_list.wav", wave(tone(500), after=chunk(b"LIST", b"INFOISFT\4\0\0\0test")))
write("input_file", "odd_size_long_format.wav", wave(tone(101)[:201], fmt=struct.pack("<HHIIHHH", 1, 1, 8000, 16000, 2, 16, 0)))
write("input_file", "data_beyond_the_file.wav", wave(tone(200), declared=4000))

write("codec_chain", "pcm_vad.bin", b"\0\1" + tone(400) + bytes(640))
write("codec_chain", "pcm_no_vad.bin", b"\0\0" + tone(320, 330, 12000))
# The loudest input: a full-scale square wave (once an overflow in the open-loop pitch energy).
write("codec_chain", "pcm_full_scale_square.bin",
      b"\0\0" + b"".join(struct.pack("<h", -32768 if (i // 40) % 2 else 32767) for i in range(800)))
write("codec_chain", "records.bin", b"\1" + bytes(range(0, 240)))
write("codec_chain", "serial_frames.bin", b"\2" + bytes((i * 37) % 256 for i in range(4 * 164)))
