#!/usr/bin/env python3
"""Single-line mutants of one C++ source file, each built and run against the tests that cover it.

A developer's tool, not a CI step: it tells which plausible one-line faults in a file no test notices.

usage: scripts/mutate.py FILE [--preset linux] [--sample N] [--seed S] [--lines A-B] [--jobs J]
                         [--tests REGEX] [--list] [--survivors JSON]

For FILE (a .cpp or a header) it finds the objects built from it (headers: through ninja's deps log), the
programs and plug-in libraries linked from those objects, and the ctest tests that run them or load them. The
tests must pass on the unchanged file. Then, one mutant at a time: write the mutant, build only those targets
(the compiler cache keeps the rest), run those tests, put the file back. A mutant that does not build is
"invalid"; one that builds and passes every test "survived". Survivors are printed with their line, and every
result is written to build/PRESET/mutants/<file>.json for triage.

The file is always restored, also on Ctrl-C; a copy of the original stays beside the results until the run ends.
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# --- mutant generation -------------------------------------------------------------------------------------------

# Spaced binary operators only: unspaced ones are mostly unary minus, pointers, templates and includes.
SWAPS = [
    (' + ', ' - '), (' - ', ' + '), (' * ', ' / '), (' / ', ' * '),
    (' < ', ' <= '), (' <= ', ' < '), (' > ', ' >= '), (' >= ', ' > '),
    (' == ', ' != '), (' != ', ' == '), (' && ', ' || '), (' || ', ' && '),
    (' += ', ' -= '), (' -= ', ' += '), (' *= ', ' /= '), (' /= ', ' *= '),
    ('std::min(', 'std::max('), ('std::max(', 'std::min('), ('true', 'false'), ('false', 'true'),
]
WORD_SWAPS = {'true', 'false'}
SYMMETRIC = re.compile(r'\b(std::)?(max|min|hypot|fmax|fmin)\($')
# A function's head: its parameters' order is the callers' business, and swapping two of one type is no fault.
DECLARATION = re.compile(r'^\s*(inline\s+|static\s+|constexpr\s+)*[\w:<>,\s*&]+\s[\w:~]+\([^;]*\)\s*(const\s*)?(noexcept\s*)?(\{.*)?$')
NUMBER = re.compile(r'(?<![\w.])(\d+\.\d*(?:[eE][-+]?\d+)?|\d*\.\d+(?:[eE][-+]?\d+)?|\d+(?:[eE][-+]?\d+)?)([fFuUlL]*)(?![\w.])')
SKIP_LINE = re.compile(r'^\s*(#|//|/\*|\*|static_assert|assert\s*\(|namespace\b|using\b|template\b|case\b.*:\s*$)')


def code_spans(line):
    """Index ranges of the line that are code: outside string and character literals and comments."""
    spans, start, i, n = [], 0, 0, len(line)
    while i < n:
        c = line[i]
        if line.startswith('//', i):
            break
        if c in '"\'':
            spans.append((start, i))
            q, i = c, i + 1
            while i < n and line[i] != q:
                i += 2 if line[i] == '\\' else 1
            start = i + 1
        i += 1
    spans.append((start, min(i, n)))
    return [(a, b) for a, b in spans if b > a]


def in_code(spans, a, b):
    return any(s <= a and b <= e for s, e in spans)


def top_level(line, start):
    """(index, character) of each character from start at bracket depth 0, up to the first unmatched closer;
    last that closer's index (or the line's length, when every bracket closes) with character None."""
    depth = 0
    for j in range(start, len(line)):
        c = line[j]
        if c in ')]}' and depth == 0:
            yield j, None
            return
        if depth == 0 and c not in '([{':
            yield j, c
        depth += (c in '([{') - (c in ')]}')
    if depth == 0:
        yield len(line), None


def operand_end(line, i):
    """End of the operand starting at i: an identifier, number, member chain or call with balanced brackets."""
    for j, c in top_level(line, i):
        if c is None or c in ' ,;?:+' or (c == '-' and j > i):
            return j if j > i else -1
    return -1


def changed_number(text, suffix):
    if re.fullmatch(r'\d+', text):
        v = int(text)
        return str(v + 1) if v != 1 else '2'
    v = float(text)
    if v == 0.0:
        return '1.0'
    return repr(v * 1.25)


def two_args(line, open_paren):
    """(a_start, a_end, b_start, b_end) when the call at open_paren has exactly two plain arguments."""
    commas, end = [], len(line)
    for j, c in top_level(line, open_paren + 1):
        if c is None:
            end = j
        elif c == ',':
            commas.append(j)
    if len(commas) != 1 or end >= len(line):
        return None
    comma = commas[0]
    a, b = line[open_paren + 1:comma], line[comma + 1:end]
    if not a.strip() or not b.strip() or a.strip() == b.strip() or '{' in a + b:
        return None
    return open_paren + 1, comma, comma + 1, end


def mutants_of_line(line):
    """Yield (kind, new_line) for one source line."""
    if SKIP_LINE.match(line) or not line.strip():
        return
    spans = code_spans(line)
    seen = set()

    def emit(kind, new):
        if new != line and new not in seen:
            seen.add(new)
            yield kind, new

    for old, new in SWAPS:
        for m in re.finditer(re.escape(old), line):
            a, b = m.span()
            if not in_code(spans, a, b):
                continue
            if old in WORD_SWAPS and (a > 0 and (line[a - 1].isalnum() or line[a - 1] == '_') or
                                      b < len(line) and (line[b].isalnum() or line[b] == '_')):
                continue
            yield from emit('operator', line[:a] + new + line[b:])
    for m in NUMBER.finditer(line):
        a, b = m.span()
        if in_code(spans, a, b):
            yield from emit('constant', line[:a] + changed_number(m.group(1), m.group(2)) + m.group(2) + line[b:])
    # Dropped term: "x + y" -> "x", for + and - between operands.
    for m in re.finditer(r' ([+\-]) ', line):
        a = m.start()
        if not in_code(spans, a, m.end()):
            continue
        end = operand_end(line, m.end())
        if end > 0:
            yield from emit('dropped term', line[:a] + line[end:])
    # Negated condition and dropped negation.
    for m in re.finditer(r'\b(if|while)\s*\(', line):
        open_paren = m.end() - 1
        j = next((j for j, c in top_level(line, open_paren + 1) if c is None), len(line))
        if j < len(line) and in_code(spans, open_paren, j):
            yield from emit('negation', line[:open_paren + 1] + '!(' + line[open_paren + 1:j] + ')' + line[j:])
    for m in re.finditer(r'!(?!=)', line):
        if in_code(spans, m.start(), m.end()):
            yield from emit('negation', line[:m.start()] + line[m.end():])
    # Swapped arguments of a two-argument call (not of symmetric functions, nor in a declaration's parameters).
    for m in re.finditer(r'\w\(', line):
        if not in_code(spans, m.start(), m.end()) or SYMMETRIC.search(line[:m.end()]):
            continue
        if DECLARATION.match(line):
            continue
        args = two_args(line, m.end() - 1)
        if args:
            a0, a1, b0, b1 = args
            x, y = line[a0:a1], line[b0:b1]
            lead_y = ' ' if y.startswith(' ') else ''
            yield from emit('swapped arguments',
                            line[:a0] + y.strip() + ',' + lead_y + x.strip() + line[b1:])


def all_mutants(lines, first, last):
    out, in_block_comment = [], False
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if in_block_comment:
            in_block_comment = '*/' not in stripped
            continue
        if stripped.startswith('/*'):
            in_block_comment = '*/' not in stripped
            continue
        if first <= number <= last:
            for kind, new in mutants_of_line(line.rstrip('\n')):
                out.append({'line': number, 'kind': kind, 'old': line.rstrip('\n'), 'new': new})
    return out


# --- what covers the file ----------------------------------------------------------------------------------------

def run(cmd, timeout=None):
    # In a session of its own, so that a timeout or an interrupt ends the test programs ctest started too, not ctest
    # alone: a mutant that loops forever would otherwise keep a core busy long after its run.
    p = subprocess.Popen(cmd, text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(timeout=timeout)
    except BaseException:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        p.communicate()
        raise
    return subprocess.CompletedProcess(cmd, p.returncode, out, err)


def objects_of(build, source):
    real = os.path.realpath(source)
    objs = set()
    if source.endswith(('.c', '.cc', '.cpp', '.cxx')):
        comp = json.loads(run(['ninja', '-C', build, '-t', 'compdb']).stdout or '[]')
        for e in comp:
            f = e['file'] if os.path.isabs(e['file']) else os.path.join(e['directory'], e['file'])
            if os.path.realpath(f) == real:
                objs.add(e['output'])
    else:
        current = None
        for line in run(['ninja', '-C', build, '-t', 'deps']).stdout.splitlines():
            if line and not line.startswith(' '):
                current = line.split(':')[0]
            elif current and line.strip():
                f = line.strip()
                f = f if os.path.isabs(f) else os.path.join(build, f)
                if os.path.realpath(f) == real:
                    objs.add(current)
    return objs


def dependents_of(build, objs):
    """Every ninja output built from any of objs, transitively."""
    seen, layer = set(objs), list(objs)
    while layer:
        out = run(['ninja', '-C', build, '-t', 'query'] + layer).stdout
        layer, section = [], None
        for line in out.splitlines():
            s = line.strip()
            if not line.startswith(' '):
                section = None
            elif s in ('input:', 'outputs:'):
                section = s
            elif section == 'outputs:' and s not in seen and not s.startswith('|'):
                seen.add(s)
                layer.append(s)
    return seen


def covering_tests(build, outputs, regex):
    info = json.loads(run(['ctest', '--test-dir', build, '--show-only=json-v1']).stdout)
    paths = {os.path.realpath(os.path.join(build, o)) for o in outputs}
    tests, targets = [], set()
    for t in info.get('tests', []):
        if regex and not re.search(regex, t['name']):
            continue
        hit = False
        for arg in t.get('command', []):
            real = os.path.realpath(arg) if arg.startswith('/') else None
            if not real:
                continue
            for p in paths:
                if p == real or p.startswith(real.rstrip('/') + '/'):
                    hit = True
                    targets.add(os.path.relpath(p, os.path.realpath(build)))
        if hit:
            tests.append(t['name'])
    return sorted(tests), sorted(targets)


# --- building and testing ----------------------------------------------------------------------------------------

def build_targets(build, targets, jobs):
    r = run(['ninja', '-C', build, '-j', str(jobs)] + targets)
    return r.returncode == 0, r.stdout[-2000:]


def run_tests(build, tests, jobs, timeout):
    regex = '^(' + '|'.join(re.escape(t) for t in tests) + ')$'
    try:
        r = run(['ctest', '--test-dir', build, '-R', regex, '-j', str(jobs), '--stop-on-failure',
                 '--timeout', str(timeout)], timeout=timeout * max(1, len(tests)) + 60)
    except subprocess.TimeoutExpired:
        return 'timeout', ''
    failed = re.findall(r'^\s*\d+ - (\S+) \(', r.stdout, re.M)
    return ('passed' if r.returncode == 0 else 'failed'), ' '.join(failed[:5])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('file')
    ap.add_argument('--preset', default='linux')
    ap.add_argument('--sample', type=int, default=0, help='try N mutants picked at random (0: all)')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--lines', default='', help='only lines A-B')
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 4)
    ap.add_argument('--tests', default='', help='only covering tests whose name matches REGEX')
    ap.add_argument('--list', action='store_true', help='list the mutants and the covering tests, run nothing')
    ap.add_argument('--survivors', metavar='JSON', help="run again only the survivors of an earlier run's results")
    args = ap.parse_args()

    source = os.path.abspath(args.file)
    rel = os.path.relpath(source, ROOT)
    build = os.path.join(ROOT, 'build', args.preset)
    if not os.path.isdir(build):
        sys.exit(f'mutate: no build in {build}: configure and build the {args.preset} preset first')
    first, last = 1, 10 ** 9
    if args.lines:
        first, last = (int(x) for x in args.lines.split('-'))
    with open(source) as f:
        original = f.read()
    lines = original.splitlines(keepends=True)
    mutants = all_mutants(lines, first, last)
    if args.survivors:
        with open(args.survivors) as f:
            earlier = json.load(f)['mutants']
        wanted = {(m['line'], m['new']) for m in earlier if m.get('result') == 'survived'}
        mutants = [m for m in mutants if (m['line'], m['new']) in wanted]
    elif args.sample and args.sample < len(mutants):
        mutants = sorted(random.Random(args.seed).sample(mutants, args.sample), key=lambda m: m['line'])

    objs = objects_of(build, source)
    if not objs:
        sys.exit(f'mutate: nothing in {build} is built from {rel}')
    tests, targets = covering_tests(build, dependents_of(build, objs), args.tests)
    if not tests:
        sys.exit(f'mutate: no test runs or loads what {rel} is built into')
    print(f'mutate: {rel}: {len(mutants)} mutants; {len(tests)} covering tests; {len(targets)} targets')
    if args.list:
        print('tests: ' + ' '.join(tests))
        for i, m in enumerate(mutants):
            print(f'{i:4d}  {m["line"]:5d}  {m["kind"]:<17}  {m["new"].strip()}')
        return

    ok, log = build_targets(build, targets, args.jobs)
    if not ok:
        sys.exit('mutate: the unchanged file does not build:\n' + log)
    start = time.time()
    status, failed = run_tests(build, tests, args.jobs, 600)
    if status != 'passed':
        sys.exit(f'mutate: the covering tests fail on the unchanged file ({failed}); fix them first')
    timeout = int(3 * (time.time() - start)) + 60

    out_dir = os.path.join(build, 'mutants')
    os.makedirs(out_dir, exist_ok=True)
    backup = os.path.join(out_dir, rel.replace('/', '_') + '.orig')
    shutil.copyfile(source, backup)

    def restore(*_):
        with open(source, 'w') as f:
            f.write(original)
        if _:
            sys.exit('mutate: interrupted; the file is restored')
    signal.signal(signal.SIGINT, restore)
    signal.signal(signal.SIGTERM, restore)

    counts = {}
    try:
        for i, m in enumerate(mutants):
            mutated = lines[:]
            mutated[m['line'] - 1] = m['new'] + '\n'
            with open(source, 'w') as f:
                f.write(''.join(mutated))
            ok, _ = build_targets(build, targets, args.jobs)
            if not ok:
                m['result'] = 'invalid'
            else:
                status, failed = run_tests(build, tests, args.jobs, timeout)
                m['result'] = {'passed': 'survived', 'failed': 'killed', 'timeout': 'timeout'}[status]
                m['killed_by'] = failed
            counts[m['result']] = counts.get(m['result'], 0) + 1
            mark = {'survived': 'SURVIVED', 'killed': 'killed', 'invalid': 'invalid', 'timeout': 'timeout'}
            print(f'[{i + 1}/{len(mutants)}] {mark[m["result"]]:<8} {rel}:{m["line"]} {m["kind"]}: '
                  f'{m["new"].strip()}', flush=True)
    finally:
        restore()
        build_targets(build, targets, args.jobs)
        os.remove(backup)

    report = os.path.join(out_dir, rel.replace('/', '_') + '.json')
    with open(report, 'w') as f:
        json.dump({'file': rel, 'tests': tests, 'mutants': mutants}, f, indent=1)
    print('mutate: ' + ', '.join(f'{v} {k}' for k, v in sorted(counts.items())) + f'; results in {report}')
    for m in mutants:
        if m.get('result') == 'survived':
            print(f'  survived  {rel}:{m["line"]}  {m["kind"]}\n    - {m["old"].strip()}\n    + {m["new"].strip()}')


if __name__ == '__main__':
    main()
