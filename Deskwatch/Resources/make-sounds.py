#!/usr/bin/env python3
# Writes the monitor's three small sounds (8 kHz, 8-bit mono WAV) into this
# folder. The files are committed; run this only to change them.
import math
import os
import wave


def tone(name, parts, rate=8000):
    frames = bytearray()
    for freq, ms in parts:
        n = rate * ms // 1000
        for i in range(n):
            fade = min(1.0, i / 80, (n - i) / 80)
            v = 0 if freq == 0 else int(127 + 90 * fade * math.sin(2 * math.pi * freq * i / rate))
            frames.append(v)
    with wave.open(name, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


os.chdir(os.path.dirname(os.path.abspath(__file__)))
tone('SND_NOTIFY.wav', [(660, 150), (0, 60), (440, 250)])  # connection lost
tone('SND_ALARM.wav', [(880, 250), (620, 250)])            # alarm, looped
tone('DING.wav', [(1320, 200)])                            # partition arming
