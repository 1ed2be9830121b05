#!/usr/bin/python3
"""Test material and checks for the standalone program on a JACK server.

  signals.py make <out.wav>               voiced tone with sibilant bursts, 48 kHz stereo
  signals.py state <reduction dB>         JUCE standalone "filterState" text for that Reduction
  signals.py check <dry.wav> <wet.wav>    is wet the de-essed dry signal?

The check compares spectra, not samples, because JACK's routing adds an
unknown delay: the sibilant band must come out several dB lower relative to
the voiced band than it went in, while the voiced band keeps its level.
"""
import struct
import sys
import wave

import numpy as np

RATE = 48000


def make(path):
    rng = np.random.default_rng(7)
    n = RATE * 3
    t = np.arange(n) / RATE
    voice = 0.15 * np.sin(2 * np.pi * 180 * t) + 0.08 * np.sin(2 * np.pi * 360 * t) + 0.04 * np.sin(2 * np.pi * 540 * t)
    # Band-limited noise between 6 and 8 kHz, in 150 ms bursts every 400 ms.
    spectrum = np.fft.rfft(rng.standard_normal(n))
    freqs = np.fft.rfftfreq(n, 1 / RATE)
    spectrum[(freqs < 6000) | (freqs > 8000)] = 0
    hiss = np.fft.irfft(spectrum, n)
    hiss *= 0.25 / np.sqrt(np.mean(hiss ** 2))
    gate = ((t % 0.4) < 0.15).astype(float)
    mono = voice + hiss * gate
    frames = (np.clip(np.repeat(mono[:, None], 2, axis=1), -1, 1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames.tobytes())


def juce_base64(data):
    # JUCE's MemoryBlock::toBase64Encoding: "<size>." then 6-bit groups read
    # little-endian from the bytes, with its own alphabet.
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    value = int.from_bytes(data, "little")
    chars = ((len(data) * 8) + 5) // 6
    return "%d.%s" % (len(data), "".join(table[(value >> (6 * i)) & 63] for i in range(chars)))


def state(reduction):
    # The processor's state blob: JUCE's binary XML (magic, length, UTF-8 text
    # with its terminating zero). Parameters the blob does not name keep their
    # defaults.
    xml = '<?xml version="1.0" encoding="UTF-8"?>\n<dorlaState uiScale="1.0000"><PARAM id="reduction" value="%s"/></dorlaState>' % reduction
    body = xml.encode() + b"\0"
    return juce_base64(struct.pack("<II", 0x21324356, len(body)) + body)


def read(path):
    # A small RIFF reader: the wave module knows only integer PCM, and the
    # recorder and the render tool may write floats.
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("%s is not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            kind, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if kind == 0xFFFE:
                kind = struct.unpack("<H", body[24:26])[0]
            fmt = (kind, channels, bits)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise SystemExit("%s has no format or no data" % path)
    kind, channels, bits = fmt
    if kind == 3 and bits in (32, 64):
        x = np.frombuffer(samples, "<f4" if bits == 32 else "<f8").astype(float)
    elif kind == 1 and bits in (16, 32):
        x = np.frombuffer(samples, "<i%d" % (bits // 8)) / float(2 ** (bits - 1))
    elif kind == 1 and bits == 24:
        b = np.frombuffer(samples, np.uint8).reshape(-1, 3).astype(np.int32)
        x = (((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8) >> 8) / 8388608.0
    else:
        raise SystemExit("%s: unsupported WAV format %d/%d bits" % (path, kind, bits))
    return x[: len(x) // channels * channels].reshape(-1, channels)[:, 0]


def band_db(x, lo, hi):
    spectrum = np.abs(np.fft.rfft(x)) ** 2
    freqs = np.fft.rfftfreq(len(x), 1 / RATE)
    # Mean power in the band (Parseval), so stretches of any length compare.
    return 10 * np.log10(np.sum(spectrum[(freqs >= lo) & (freqs <= hi)]) / len(x) ** 2 + 1e-30)


def check(dry_path, wet_path):
    dry, wet = read(dry_path), read(wet_path)
    # Compare equal lengths of material: the recording may be longer than the
    # file and starts before it arrives, so take its loudest stretch.
    n = min(len(dry), len(wet))
    window = int(0.8 * RATE)
    energy = np.convolve(wet ** 2, np.ones(window), "valid")
    start = int(np.argmax(energy)) if len(energy) else 0
    wet = wet[start:start + window * 2] if len(wet) > window * 2 else wet[:n]
    dry = dry[:len(wet)]
    rms = float(np.sqrt(np.mean(wet ** 2)))
    voiced = (band_db(dry, 100, 1000), band_db(wet, 100, 1000))
    hiss = (band_db(dry, 5500, 8500), band_db(wet, 5500, 8500))
    lowered = (hiss[0] - voiced[0]) - (hiss[1] - voiced[1])
    print("output rms %.4f; voiced band %.1f -> %.1f dB; sibilant band %.1f -> %.1f dB; sibilance lowered by %.1f dB"
          % (rms, voiced[0], voiced[1], hiss[0], hiss[1], lowered))
    if rms < 0.01:
        raise SystemExit("the output is silent")
    # A full-band de-esser lowers the voice too while a burst lasts, but only
    # by a few dB; a much larger change means the output is something else.
    if abs(voiced[1] - voiced[0]) > 6.0:
        raise SystemExit("the voiced band changed level: not the de-essed signal")
    if lowered < 4.0:
        raise SystemExit("the sibilance was not lowered: the output is the dry signal")


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "make" and len(sys.argv) == 3:
        make(sys.argv[2])
    elif command == "state" and len(sys.argv) == 3:
        print(state(sys.argv[2]))
    elif command == "check" and len(sys.argv) == 4:
        check(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
