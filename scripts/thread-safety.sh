#!/usr/bin/env bash
# Clang's thread-safety analysis over the platform layer, the shared library
# and the services: every translation unit of Platform/, Shared/ and
# Services/ in the build's compile commands is checked with clang++ (syntax
# only, nothing is built), and any lock rule broken is an error.
# BUILD_DIR names the configured build (default build/); JOBS how many
# clang++ run at once (default the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
CLANGXX=${CLANGXX:-clang++}

command -v "$CLANGXX" >/dev/null || { echo "thread-safety: $CLANGXX not found" >&2; exit 1; }
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
fi

# The build's own warning flags are dropped (gcc and clang differ in them):
# this pass reports the analysis only.
python3 - "$BUILD_DIR/compile_commands.json" "$PWD" "$CLANGXX" "$JOBS" <<'EOF'
import concurrent.futures, json, shlex, subprocess, sys
db, root, clang, jobs = sys.argv[1], sys.argv[2].rstrip('/') + '/', sys.argv[3], int(sys.argv[4])
dirs = ('Platform/', 'Shared/', 'Services/')
# Tests drive single objects from one thread and reach into them freely.
units = []
for e in json.load(open(db)):
    f = e['file']
    rel = f[len(root):] if f.startswith(root) else ''
    if not rel.startswith(dirs) or '/Tests/' in rel:
        continue
    args = e['arguments'] if 'arguments' in e else shlex.split(e['command'])
    out, skip = [clang], False
    for a in args[1:]:
        if skip:
            skip = False
        elif a == '-o':
            skip = True
        elif a not in ('-c', '-Wall', '-Wextra') and not a.startswith('-fsanitize'):
            out.append(a)
    units.append((e['directory'], out + ['-fsyntax-only', '-Wthread-safety', '-Werror']))
if not units:
    sys.exit('thread-safety: no translation units of Platform/, Shared/ or Services/ found')
print(f'thread-safety: checking {len(units)} translation units', flush=True)

def check(unit):
    return subprocess.run(unit[1], cwd=unit[0], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for r in pool.map(check, units):
        if r.returncode != 0:
            failed += 1
            sys.stdout.write(r.stdout)
if failed:
    sys.exit(f'thread-safety: {failed} translation units break a lock rule')
print('thread-safety: no lock rule broken')
EOF
