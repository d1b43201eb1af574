#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus: a few tiny WAV files for the input-file
fuzzer, a few byte strings for the codec-chain fuzzer (first byte: 0 PCM,
1 decoder records, 2 serial frames), call scripts for the C-interface
fuzzer (first byte: the detector; then an operation byte and its operands),
and bitstream files for the .bit and .g729 reader fuzzers (first byte: bit 0
turns resync on)."""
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


# C interface: operation bytes 0 decode a frame (size pick: < 160 one of 0, 2,
# 10; else size - 160), 1 decode a NULL frame, 2 lost frame, 3 encode 80
# samples, 4 an RTP payload (size byte % 64), 5 split an 8-byte size, 6 NULL
# arguments (mask byte), 7 reset.
def op_encode(samples):
    return b"\3" + samples


speech = tone(480, 300, 6000)
frames = b"".join(op_encode(speech[i * 160:(i + 1) * 160]) for i in range(6))
write("c_interface", "encode_speech_vad.bin", b"\1" + frames + op_encode(bytes(160)) * 8)
write("c_interface", "decode_sizes.bin",
      b"\0" + b"".join(b"\0" + bytes([pick]) + bytes((pick * 7 + k) % 256 for k in range(96))[:size]
                       for pick, size in ((2, 10), (1, 2), (0, 0), (161, 1), (171, 11), (172, 12), (255, 95))))
write("c_interface", "payloads.bin",
      b"\0" + b"".join(b"\4" + bytes([n]) + bytes((n * 13 + k) % 256 for k in range(n)) for n in (0, 2, 10, 12, 22, 13, 63)))
write("c_interface", "nulls_and_resets.bin",
      b"\1" + b"".join(b"\6" + bytes([m]) for m in range(64)) + b"\1\12\1\0\2\7\3"
      + b"\5" + bytes([0xFF] * 8) + b"\5" + bytes(7) + b"\x16")
def serial_frame(bits, sync=0x6B21, size=None):
    size = len(bits) if size is None else size
    return struct.pack("<HH", sync, size) + b"".join(struct.pack("<H", 0x81 if b else 0x7F) for b in bits)


def pattern(n, seed):
    return [((i * 7 + seed) * 13) % 5 < 2 for i in range(n)]


speech_frames = [serial_frame(pattern(80, k)) for k in range(4)]
sid = serial_frame(pattern(15, 3) + [False])
untransmitted = serial_frame([])
lost = serial_frame(pattern(80, 9), sync=0x6B20)
lost_bit = speech_frames[1][:20] + b"\0\0" + speech_frames[1][22:]
write("bit_reader", "speech.bin", b"\0" + b"".join(speech_frames))
write("bit_reader", "dtx.bin", b"\0" + speech_frames[0] + sid + untransmitted + untransmitted + sid + speech_frames[2])
write("bit_reader", "lost.bin", b"\0" + speech_frames[0] + lost + lost_bit + speech_frames[3])
write("bit_reader", "damaged_resync.bin", b"\1" + speech_frames[0] + struct.pack("<HH", 0x6B21, 23) + b"\x13\x37" + speech_frames[1] + speech_frames[2][:50])
write("bit_reader", "damaged_stop.bin", b"\0" + speech_frames[0] + struct.pack("<HH", 0x1234, 80) + speech_frames[1])
payload = bytes((i * 37 + 11) % 256 for i in range(60))
write("g729_reader", "frames.bin", b"\0" + payload)
write("g729_reader", "partial_resync.bin", b"\1" + payload[:27])
write("g729_reader", "partial_stop.bin", b"\0" + payload[:33])
