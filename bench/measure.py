"""Runs the benchmark groups of one bench/run and keeps every raw result.

    measure.py BUILD_DIR RESULTS_DIR [REGEX]

Each group (build/bench/*/*_bench) runs the benchmarks of bench/run's table
(named "<set>/<operation>/<library>", those whose name matches REGEX when
given) in interleaved rounds: each round runs every selected benchmark once,
each benchmark of the library directly followed by its peers, every other
round in reverse order, so that the two sides of a ratio are measured next
to each other in time, again and again. Each round runs in a process of its
own by default, so that what one process happens to get (where the system
put its memory and threads) does not decide a whole run, and the groups
take turns: every group runs its first round, then every group its next
one, and so on, so that a spell in which the machine is slower touches a
few rounds of each benchmark instead of all the rounds of one group. The
benchmarks registered as CPU-bound run pinned to one core (taskset), and so
do those registered to run on one core with the servers they start (calls
between processes, in a process of their own, the servers inheriting the
pinning); the others (threads, sockets, processes) run unpinned. Then the
CPU-bound ones are counted under callgrind: instructions per iteration, which machine load does
not move. A round runs in slices (8 by default): each CPU-bound benchmark
(and each that asks for it) gets 1/8 of its time at a go, or runs whole in
every slice when its iteration count is fixed and it asks for that, the
order turned round from slice to slice, so that a short spell in which the
machine is slower falls on a benchmark and its peers alike; the round's
figure is the median of the slices'. Other benchmarks run once a round.

Environment: QUIX_BENCH_ROUNDS (default 15), QUIX_BENCH_ROUNDS_PER_PROCESS
(default 1), QUIX_BENCH_MIN_TIME (seconds per benchmark and round, default
0.2; a benchmark may ask for more itself), QUIX_BENCH_SLICES (default 8; 1
runs every benchmark at one go), QUIX_BENCH_CORE (the core to pin to;
default the last one this process may use), QUIX_BENCH_CALLGRIND=0 (no instruction
counts).

RESULTS_DIR receives machine.json, <group>.jsonl (one line per benchmark
and round), callgrind.json and the callgrind dumps under callgrind/.
"""
import glob
import json
import math
import os
import platform
import re
import shutil
import subprocess
import sys
import time

TABLE_NAME = re.compile(r"^[^/]+/[^/]+/[^/]+(/(real_time|manual_time|iterations:\d+|min_time:[\d.]+))*$")
CALLGRIND_NATIVE_NS = 10e6  # native time of the shorter counted run


def log(msg):
    print(f"bench: {msg}", file=sys.stderr, flush=True)


def env_int(name, default):
    value = os.environ.get(name, "")
    return int(value) if value.strip() else default


def env_float(name, default):
    value = os.environ.get(name, "")
    return float(value) if value.strip() else default


def lines_of(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def base_name(name):
    """The table's name of a benchmark: without the suffixes Google Benchmark adds."""
    return re.sub(r"/(real_time|manual_time|iterations:\d+|min_time:[\d.]+)", "", name)


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def compiler_version(build):
    cxx = cache_value(build, "CMAKE_CXX_COMPILER")
    try:
        return lines_of([cxx or "c++", "--version"])[0]
    except (OSError, subprocess.CalledProcessError, IndexError):
        return cxx or "unknown"


def git_commit(here):
    try:
        commit = lines_of(["git", "-C", here, "rev-parse", "--short", "HEAD"])[0]
        dirty = lines_of(["git", "-C", here, "status", "--porcelain", "--untracked-files=no"])
        return commit + ("+changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError, IndexError):
        return "unknown"


def pick_core():
    allowed = sorted(os.sched_getaffinity(0))
    wanted = os.environ.get("QUIX_BENCH_CORE", "").strip()
    if wanted:
        return int(wanted) if int(wanted) in allowed else None
    return allowed[-1] if len(allowed) > 1 else None


def can_pin(core):
    if core is None or not shutil.which("taskset"):
        return False
    return subprocess.run(["taskset", "-c", str(core), "true"], capture_output=True).returncode == 0


def write_schedule(path, names, iterations=None):
    with open(path, "w") as f:
        for n in names:
            f.write(n + (f"\t{iterations[n]}" if iterations and n in iterations else "") + "\n")


def pair_order(names):
    """The names with each benchmark of the library directly followed by its
    peers ("<set>/<operation>/quixlib", then "<set>/<operation>/<peer>..."),
    so that the two sides of a ratio run next to each other in every round."""
    groups = {}
    for n in names:
        base = base_name(n).rsplit("/", 1)[0]
        groups.setdefault(base, []).append(n)
    ordered = []
    for members in groups.values():
        ordered += sorted(members, key=lambda n: base_name(n).rsplit("/", 1)[-1] != "quixlib")
    return ordered


def prepare(names, out, kind, results):
    """Writes the schedule of one kind of benchmarks of a group (the pairs
    side by side); returns its path, or None when there is none."""
    if not names:
        return None
    schedule = os.path.join(results, f"{os.path.basename(out)}.{kind}.schedule")
    write_schedule(schedule, pair_order(names))
    return schedule


def run_rounds(binary, schedule, out, first, count, min_time, slices, prefix):
    """Rounds first .. first+count-1 of one schedule, in one process."""
    if not schedule:
        return
    cmd = prefix + [binary, f"--quix_schedule={schedule}", f"--quix_first_round={first}", f"--quix_rounds={count}",
                    f"--quix_slices={slices}", f"--quix_out={out}", f"--benchmark_min_time={min_time}"]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def timed_medians(path):
    """Median time per benchmark (ns) of the runs in a .jsonl file."""
    times = {}
    with open(path) as f:
        for line in f:
            r = json.loads(line)
            if "name" in r and not r.get("error"):
                times.setdefault(r["name"], []).append(r["ns"])
    return {n: sorted(v)[len(v) // 2] for n, v in times.items()}


def count_instructions(binary, names, medians, results, group):
    """Instructions per iteration of each name under callgrind."""
    if not names:
        return {}
    out_dir = os.path.join(results, "callgrind", group)
    os.makedirs(out_dir, exist_ok=True)
    iterations = {}
    for n in names:
        ns = medians.get(n)
        k = max(1, math.ceil(CALLGRIND_NATIVE_NS / ns)) if ns else 1000
        iterations[n] = -(-k // 200) * 200  # whole cycles of the 200 names the lookups walk through
    schedule = os.path.join(out_dir, "schedule")
    write_schedule(schedule, names, iterations)
    cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_dir}/callgrind.out.%p",
           binary, f"--quix_schedule={schedule}", "--quix_callgrind=1000"]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {}
    for dump in glob.glob(os.path.join(out_dir, "callgrind.out.*")):
        desc, total = None, None
        with open(dump, errors="replace") as f:
            for line in f:
                if line.startswith("desc: Trigger: Client Request: "):
                    desc = line.split(": ", 3)[-1].strip()
                elif line.startswith("summary:") or (total is None and line.startswith("totals:")):
                    total = int(line.split()[1])
        if desc and total is not None and "@" in desc:
            name, n = desc.rsplit("@", 1)
            counts.setdefault(name, {})[int(n)] = total
    per_iteration = {}
    for name, by_n in counts.items():
        ns = sorted(by_n)
        if len(ns) == 2 and ns[1] > ns[0]:
            per_iteration[name] = (by_n[ns[1]] - by_n[ns[0]]) / (ns[1] - ns[0])
    return per_iteration


def main(argv):
    build, results = argv[1], argv[2]
    pattern = re.compile(argv[3]) if len(argv) > 3 and argv[3] else None
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    rounds = env_int("QUIX_BENCH_ROUNDS", 15)
    per_process = max(1, env_int("QUIX_BENCH_ROUNDS_PER_PROCESS", 1))
    min_time = env_float("QUIX_BENCH_MIN_TIME", 0.2)
    slices = max(1, env_int("QUIX_BENCH_SLICES", 8))
    use_callgrind = os.environ.get("QUIX_BENCH_CALLGRIND", "1") != "0" and shutil.which("valgrind")
    core = pick_core()
    pinned = can_pin(core)
    os.makedirs(results, exist_ok=True)

    machine = {
        "started": time.strftime("%Y-%m-%d %H:%M:%S"),
        "host": platform.node(),
        "cpu": cpu_model(),
        "cores": os.cpu_count(),
        "cores_allowed": len(os.sched_getaffinity(0)),
        "pinned_core": core if pinned else None,
        "kernel": platform.release(),
        "build_type": cache_value(build, "CMAKE_BUILD_TYPE") or "unknown",
        "compiler": compiler_version(build),
        "commit": git_commit(here),
        "rounds": rounds,
        "rounds_per_process": per_process,
        "min_time_s": min_time,
        "slices": slices,
        "load_before": os.getloadavg(),
    }

    groups = []
    for binary in sorted(glob.glob(os.path.join(build, "bench", "*", "*_bench"))):
        if not os.access(binary, os.X_OK):
            continue
        group = os.path.basename(binary)[: -len("_bench")]
        names = [n for n in lines_of([binary, "--benchmark_list_tests=true"])
                 if TABLE_NAME.match(n) and (not pattern or pattern.search(base_name(n)))]
        if not names:
            continue
        cpu_bound = set(lines_of([binary, "--quix_cpu_bound"]))
        one_core = set(lines_of([binary, "--quix_one_core"]))
        cpu = [n for n in names if base_name(n) in cpu_bound]
        with_servers = [n for n in names if base_name(n) in one_core and base_name(n) not in cpu_bound]
        other = [n for n in names if base_name(n) not in cpu_bound and base_name(n) not in one_core]
        out = os.path.join(results, f"{group}.jsonl")
        schedules = [(prepare(cpu, out, "cpu", results), pinned),
                     (prepare(with_servers, out, "onecore", results), pinned),
                     (prepare(other, out, "other", results), False)]
        groups.append((group, binary, out, cpu, schedules))
        log(f"{group}: {len(names)} benchmarks" +
            (f", CPU-bound ones and those with their servers on one core pinned to core {core}"
             if pinned and (cpu or with_servers) else ""))

    # Pass after pass over every group, a few rounds each: a spell in which
    # the machine is slower (its host busy) falls on a few rounds of every
    # benchmark, which the medians leave out, not on every round of one group.
    for first in range(0, rounds, per_process):
        count = min(per_process, rounds - first)
        log(f"rounds {first + 1}-{first + count} of {rounds}")
        for group, binary, out, _, schedules in groups:
            for schedule, pin in schedules:
                run_rounds(binary, schedule, out, first, count, min_time, slices,
                           ["taskset", "-c", str(core)] if pin else [])

    instructions = {}
    if use_callgrind:
        for group, binary, out, cpu, _ in groups:
            if cpu:
                log(f"{group}: counting instructions of {len(cpu)} CPU-bound benchmarks under callgrind")
                instructions.update(count_instructions(binary, cpu, timed_medians(out), results, group))

    machine["load_after"] = os.getloadavg()
    machine["finished"] = time.strftime("%Y-%m-%d %H:%M:%S")
    machine["callgrind"] = bool(use_callgrind)
    with open(os.path.join(results, "machine.json"), "w") as f:
        json.dump(machine, f, indent=1)
    with open(os.path.join(results, "callgrind.json"), "w") as f:
        json.dump(instructions, f, indent=1, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
