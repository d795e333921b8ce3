#!/usr/bin/env python3
"""compare-renders.py A.wav B.wav DB: the two renders (32-bit float WAVE files, as `nuvel-host render` writes them)
have the same channels, rate and length, and differ nowhere by more than DB (negative) relative to A's peak.
Prints one line: the largest difference relative to the peak, where it is, and the peak; exit status 0 when within,
1 when not, 2 when a file cannot be read."""
import math
import struct
import sys

MAX_BYTES = 1 << 30


def read_float_wav(path):
    with open(path, 'rb') as f:
        data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise ValueError('larger than 1 GiB')
    if len(data) < 12 or data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError('not a RIFF WAVE file')
    at, fmt = 12, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack_from('<I', data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if cid == b'fmt ' and len(body) >= 16:
            fmt = struct.unpack_from('<HHIIHH', body)
        elif cid == b'data':
            if fmt is None:
                raise ValueError('data before the format')
            tag, channels, rate, _, align, bits = fmt
            if tag != 3 or bits != 32 or align != 4 * channels:
                raise ValueError('not 32-bit float (format %d, %d bits)' % (tag, bits))
            frames = len(body) // align
            samples = struct.unpack_from('<%df' % (frames * channels), body)
            return channels, rate, frames, samples
        at += 8 + size + (size & 1)
    raise ValueError('no data chunk')


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    try:
        a, b = read_float_wav(sys.argv[1]), read_float_wav(sys.argv[2])
        limit_db = float(sys.argv[3])
    except (OSError, ValueError, struct.error) as e:
        print('cannot compare: %s' % e)
        return 2
    if a[:3] != b[:3]:
        print('the files differ in channels, rate or length: %s against %s' % (a[:3], b[:3]))
        return 1
    channels = a[0]
    peak = max((abs(x) for x in a[3]), default=0.0)
    worst, where = 0.0, 0
    for i, (x, y) in enumerate(zip(a[3], b[3])):
        d = abs(x - y) if math.isfinite(x) and math.isfinite(y) else (0.0 if repr(x) == repr(y) else math.inf)
        if d > worst:
            worst, where = d, i
    if worst == 0.0:
        print('the same samples (peak %.6g)' % peak)
        return 0
    rel_db = 20 * math.log10(worst / peak) if peak > 0 else math.inf
    print('largest difference %.1f dB from the peak (%.3g at frame %d, channel %d; peak %.6g)'
          % (rel_db, worst, where // channels, where % channels, peak))
    return 0 if rel_db <= limit_db else 1


if __name__ == '__main__':
    sys.exit(main())
