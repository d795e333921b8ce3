#!/usr/bin/env python3
"""Renders the test voice through every factory preset of plug-ins, and compares two such sets of renders.

  scripts/render-presets.py render OUTDIR BUNDLE...   OUTDIR/<bundle name>/<index>.wav for each factory preset
  scripts/render-presets.py compare DIR_A DIR_B       per render: identical, the same samples, or the largest
                                                      difference in dB against the render's peak; exit status 1
                                                      if any differs by more than --tolerance-db (default -120)

A preset is loaded through the plug-in's page command channel (`nuvel-host page --save-state`) and its state
handed to `nuvel-host render --state`, so the plug-in runs exactly what a user loading the preset gets. The
plug-ins see folders of their own (XDG_DATA_HOME, XDG_CACHE_HOME in a temporary folder), never the user's.
Use it to show that a change leaves the sound alone: render with the old libraries and the new ones (copy the
old bundles away before rebuilding), then compare.
"""
import argparse
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "linux", "tools", "nuvel-host", "nuvel-host")


def factory_names(host, bundle, env):
    out = subprocess.run([host, "page", bundle, "--tick", "1", "--command", '{"cmd":"refresh","seq":1}'],
                         env=env, check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        start = line.find("{")
        if not line.startswith("SAMFD(") or start < 0:
            continue
        try:
            message = json.loads(line[start:])
        except json.JSONDecodeError:
            continue
        if message.get("id") == "presets" and "factory" in message:
            return message["factory"]
    raise SystemExit(f"{bundle}: no factory preset list in the page's answer")


def render(args):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))
        for bundle in args.bundles:
            name = os.path.basename(os.path.normpath(bundle))
            folder = os.path.join(args.outdir, name)
            os.makedirs(folder, exist_ok=True)
            names = factory_names(args.host, bundle, env)
            for index, preset in enumerate(names):
                state = os.path.join(home, "state.bin")
                command = json.dumps({"cmd": "load", "kind": "factory", "index": index, "seq": 2})
                subprocess.run([args.host, "page", bundle, "--tick", "1", "--command", command, "--save-state", state],
                               env=env, check=True, capture_output=True)
                subprocess.run([args.host, "render", bundle, "--input", "test-voice",
                                os.path.join(folder, f"{index:02d}.wav"), "--state", state],
                               env=env, check=True, capture_output=True)
                print(f"{name} {index:2d} {preset}", flush=True)


def read_wav(path):
    """The samples of a 32-bit float or 16/24-bit PCM WAV file, interleaved, as floats."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, fmt, bits, samples = 12, None, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt, bits = struct.unpack_from("<H", body, 0)[0], struct.unpack_from("<H", body, 14)[0]
            if fmt == 0xFFFE:
                fmt = struct.unpack_from("<H", body, 24)[0]
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt == 3 and bits == 32:
        return struct.unpack(f"<{len(samples) // 4}f", samples)
    if fmt == 3 and bits == 64:
        return struct.unpack(f"<{len(samples) // 8}d", samples)
    if fmt == 1 and bits == 16:
        return [v / 32768.0 for v in struct.unpack(f"<{len(samples) // 2}h", samples)]
    raise SystemExit(f"{path}: format {fmt}, {bits} bits is not read here")


def compare(args):
    worst = -math.inf
    for root, _, files in sorted(os.walk(args.a)):
        for file in sorted(files):
            if not file.endswith(".wav"):
                continue
            a_path = os.path.join(root, file)
            b_path = os.path.join(args.b, os.path.relpath(a_path, args.a))
            with open(a_path, "rb") as fa, open(b_path, "rb") as fb:
                if fa.read() == fb.read():
                    print(f"{os.path.relpath(a_path, args.a)}: identical")
                    continue
            a, b = read_wav(a_path), read_wav(b_path)
            if len(a) != len(b):
                print(f"{os.path.relpath(a_path, args.a)}: lengths differ ({len(a)} and {len(b)} samples)")
                worst = math.inf
                continue
            peak = max(max(abs(v) for v in a), 1e-30)
            diff = max(abs(x - y) for x, y in zip(a, b))
            if diff == 0:
                # The files differ only outside the samples (libsndfile's PEAK chunk carries a time stamp).
                print(f"{os.path.relpath(a_path, args.a)}: the same samples")
                continue
            db = 20 * math.log10(diff / peak)
            print(f"{os.path.relpath(a_path, args.a)}: largest difference {diff:.3g} ({db:.1f} dB under the peak)")
            worst = max(worst, db)
    return 1 if worst > args.tolerance_db else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default=HOST, help="the nuvel-host program")
    sub = parser.add_subparsers(dest="mode", required=True)
    r = sub.add_parser("render")
    r.add_argument("outdir")
    r.add_argument("bundles", nargs="+")
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    c.add_argument("--tolerance-db", type=float, default=-120.0)
    args = parser.parse_args()
    if args.mode == "render":
        render(args)
        return 0
    return compare(args)


if __name__ == "__main__":
    sys.exit(main())
