#!/usr/bin/env python3
"""The measuring half of scripts/bench, which builds the programs, makes the
data and starts nginx and Wine first. Runs every case of a comparison in the
same round, round after round, and prints each figure with the reference it
is set against: the median and the range over the rounds. Ratios are taken
within a round, then summed up the same way. Ends with the acceptance limits;
the exit code is 1 when one does not hold."""

import argparse
import filecmp
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
MODULE_PATH = "/l2/stave/rxm/qStave.des"


# Every series measured, by name, for --raw.
series = {}


def keep(name, values):
    series[name] = values
    return values


class Figures:
    """Values of one quantity over the rounds."""

    def __init__(self, values):
        self.values = list(values)

    @property
    def median(self):
        return statistics.median(self.values)

    def text(self, unit, digits=1):
        lo, hi = min(self.values), max(self.values)
        return (f"{self.median:.{digits}f}{unit} (median of {len(self.values)};"
                f" range {lo:.{digits}f}-{hi:.{digits}f})")


def per_round(function, *series):
    return Figures(function(*values) for values in zip(*series))


limits = []


def limit(what, holds, detail):
    limits.append((what, holds, detail))


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def in_turn(cases, round_number):
    """The cases of a round, each round starting one case further on: no case
    is always the first after the round's preparation, or always follows the
    same one."""
    items = list(cases.items())
    shift = round_number % len(items)
    return items[shift:] + items[:shift]


def timed(command, **kwargs):
    """Wall time of a whole process, in ms."""
    start = time.perf_counter()
    run(command, **kwargs)
    return 1000 * (time.perf_counter() - start)


def reported_ms(output):
    """The 'N ms' a program of the benchmark prints."""
    return float(re.search(r"([0-9.]+) ms", output).group(1))


def with_peak_memory(command):
    """The command's output and its peak resident memory in KiB (GNU time)."""
    with tempfile.NamedTemporaryFile("r") as report:
        output = run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command)
        return output, int(report.read().split()[-1])


def md5_buffers(args):
    print("== MD5 of a buffer, ours against OpenSSL's (EVP, the digest fetched once), "
          "throughput on one core")
    output = run([f"{args.native}/bench/md5_benchmark", f"--benchmark_repetitions={args.runs}",
                  "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2",
                  "--benchmark_format=json"])
    rates = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        name, size = entry["run_name"].split("/")
        rates.setdefault((name, int(size)), {})[entry.get("repetition_index", 0)] = \
            entry["bytes_per_second"]
    for size, label in ((64, "64 B"), (4096, "4 KiB"), (MIB, "1 MiB")):
        ours, theirs = rates[("BM_OurMd5", size)], rates[("BM_OpenSslMd5", size)]
        ratio = Figures(ours[i] / theirs[i] for i in sorted(ours))
        keep(f"md5 of {label}, bytes per second", {"ours": ours, "OpenSSL": theirs})
        mb = Figures(v / 1e6 for v in ours.values())
        print(f"  {label:>6}: {ratio.text(' x OpenSSL', 2)}; ours {mb.text(' MB/s', 0)}")
        if size == MIB:
            limit("MD5 at 1 MiB, against OpenSSL", ratio.median >= 0.95,
                  f"{ratio.median:.2f} x OpenSSL's throughput (at least 0.95)")


def md5_file(args):
    size = os.path.getsize(args.file256)
    print(f"== MD5 of a {size // MIB} MiB file in the page cache, whole program, "
          "ours (read block by block as the library does) against md5sum and openssl md5")
    cases = {
        "ours": [f"{args.native}/bench/md5_file", args.file256],
        "md5sum": ["md5sum", args.file256],
        "openssl": ["openssl", "dgst", "-md5", "-r", args.file256],
    }
    digests = {name: run(command).split()[0].lower() for name, command in cases.items()}
    if len(set(digests.values())) != 1:
        sys.exit(f"bench: the MD5 programs disagree: {digests}")
    times = {name: [] for name in cases}
    for round_number in range(args.runs):
        for name, command in in_turn(cases, round_number):
            times[name].append(timed(command))
    keep("md5 of the file, ms", times)
    ours = Figures(times["ours"])
    print(f"  ours: {ours.text(' ms')}, {size / MIB / (ours.median / 1000):.0f} MiB/s")
    for reference in ("md5sum", "openssl"):
        ratio = per_round(lambda o, r: r / o, times["ours"], times[reference])
        print(f"  against {reference}: {ratio.text(' x its throughput', 2)}")
        if reference == "openssl":
            limit(f"MD5 of the {size // MIB} MiB file, against OpenSSL", ratio.median >= 0.95,
                  f"{ratio.median:.2f} x openssl md5's throughput (at least 0.95)")


def download(args):
    site_file = args.module64
    size = os.path.getsize(site_file)
    url = f"http://127.0.0.1:{args.port64}{MODULE_PATH}"
    print(f"== download of a {size // MIB} MiB module from nginx on 127.0.0.1, to /dev/null, "
          "time from the request to the written body, peak resident memory of the program")
    floor = [f"{args.native}/bench/floor_download", str(args.port64), "/l2/stave/rxm/qStave.des"]
    cases = {
        "THTTPSend": [f"{args.native}/bench/http_download", url],
        "floor": floor + ["65536"],
        "unlimited floor": floor + ["0"],
        "curl": ["curl", "-s", "-f", "-w", "%{time_total} s", url, "-o"],
    }
    with tempfile.TemporaryDirectory() as scratch:
        for name, command in cases.items():
            copy = os.path.join(scratch, name)
            run(command + [copy])
            if not filecmp.cmp(copy, site_file, shallow=False):
                sys.exit(f"bench: {name} did not download the module's bytes")
    times = {name: [] for name in cases}
    peaks = {name: [] for name in cases}
    for round_number in range(args.runs):
        for name, command in in_turn(cases, round_number):
            output, peak = with_peak_memory(command + ["/dev/null"])
            if name == "curl":
                times[name].append(1000 * float(output.split()[0]))
            else:
                times[name].append(reported_ms(output))
            peaks[name].append(peak)
    keep("download, ms", times)
    keep("download, peak KiB", peaks)
    labels = {"THTTPSend": "THTTPSend (DownloadToStream)",
              "floor": "one-buffer floor client, receives of at most 64 KiB as the library's",
              "unlimited floor": "one-buffer floor client, receives of any size",
              "curl": "curl (streams the body through a small buffer)"}
    for name, label in labels.items():
        peak = Figures(p / 1024 for p in peaks[name])
        print(f"  {label}:\n    {Figures(times[name]).text(' ms')}; peak {peak.text(' MiB')}")
    for reference in ("floor", "unlimited floor", "curl"):
        ratio = per_round(lambda o, r: o / r, times["THTTPSend"], times[reference])
        print(f"  THTTPSend's time against the {reference} client's: {ratio.text(' x', 2)}")
        if reference == "floor":
            limit(f"{size // MIB} MiB download, against the floor client (64 KiB receives)",
                  ratio.median <= 1.2,
                  f"{ratio.median:.2f} x its time (at most 1.2)")
    beyond = Figures(p / 1024 - size / MIB for p in peaks["THTTPSend"])
    print(f"  THTTPSend's peak beyond the body: {beyond.text(' MiB')}")
    limit(f"{size // MIB} MiB download, peak memory", max(beyond.values) <= 4,
          f"the body + {max(beyond.values):.1f} MiB at most (at most + 4 MiB)")


def wine_loads(args):
    module = os.path.join(args.game, "Brimstave", "qStave.des")
    size = os.path.getsize(args.module16)
    print(f"== under Wine: the host's LoadLibrary of qStave.dll with a {size // MIB} MiB module, "
          "beyond a baseline library that only shows and hides a window")

    def wine(*command):
        return run(["wine", *command], cwd=args.game, timeout=300)

    def load(library):
        return float(re.search(r"load_ms=([0-9.]+)", wine("load_timer.exe", library)).group(1))

    def up_to_date():
        if not os.path.exists(module):
            shutil.copyfile(args.module16, module)
        return load("qStave.dll")

    def missing(path):
        # The removal's own disk work (freeing the file's blocks) is done
        # before the clock starts: it is the benchmark's, not the library's.
        if os.path.exists(path):
            os.remove(path)
            os.sync()

    def downloaded(measure=lambda: load("qStave.dll")):
        missing(module)
        took = measure()
        if os.path.getsize(module) != size:
            sys.exit("bench: the library did not download the whole module")
        return took

    def stages():
        return reported_ms(wine("stages_time.exe"))

    url = f"http://127.0.0.1:{args.port16}{MODULE_PATH}"
    downloaded_copy = os.path.join(args.game, "download.bin")

    def download_alone(command):
        missing(downloaded_copy)
        took = reported_ms(wine(*command))
        if os.path.getsize(downloaded_copy) != size:
            sys.exit(f"bench: {command[0]} did not download the whole module")
        return took

    def stages_up_to_date():
        if not os.path.exists(module):
            shutil.copyfile(args.module16, module)
        return stages()

    cases = {
        "splash only": lambda: load("splash_only.dll"),
        "bare window": lambda: load("window_only.dll"),
        "up to date": up_to_date,
        "download": downloaded,
        "md5": lambda: reported_ms(wine("md5_file.exe", "Brimstave\\qStave.des")),
        "stages, up to date": stages_up_to_date,
        "stages, download": lambda: downloaded(stages),
        "download alone": lambda: download_alone(["http_download.exe", url, "download.bin"]),
        "floor download": lambda: download_alone(["floor_download_win32.exe", str(args.port16),
                                                  MODULE_PATH, "download.bin"]),
    }
    for case in cases.values():  # Wine's own first start, and the page cache
        case()
    if not filecmp.cmp(module, args.module16, shallow=False):
        sys.exit("bench: the downloaded module differs from the published one")
    times = {name: [] for name in cases}
    for round_number in range(args.runs):
        # Each round starts with nothing waiting to be written back: the last
        # round's 16 MiB file would otherwise be written to disk during this
        # one's loads, and its write be held up by others' pending writes.
        os.sync()
        for name, case in in_turn(cases, round_number):
            times[name].append(case())
    keep("wine loads, ms", times)
    up, down, md5 = (times[n] for n in ("up to date", "download", "md5"))
    print(f"  MD5 of the module alone, the library's code: {Figures(md5).text(' ms')}")
    stages_up, stages_down = times["stages, up to date"], times["stages, download"]
    print("  the stages alone, RunBootstrap without the window (no window work to vary):")
    print(f"    up to date: {Figures(stages_up).text(' ms')}, of which not hashing "
          f"{per_round(lambda s, m: s - m, stages_up, md5).text(' ms')}")
    print(f"    downloaded: {Figures(stages_down).text(' ms')}")
    alone, floor = times["download alone"], times["floor download"]
    print("  the download alone, from the request to the written file:")
    print(f"    the library's (DownloadToStream): {Figures(alone).text(' ms')}")
    print(f"    a floor client on Windows Sockets (one buffer, 64 KiB receives, one write): "
          f"{Figures(floor).text(' ms')}")
    print(f"    the library's against the floor client's: "
          f"{per_round(lambda a, f: a / f, alone, floor).text(' x', 2)}")
    baselines = (
        ("splash only", "qStave.dll whose bootstrap only shows and hides its splash window"),
        ("bare window", "a bare window shown and hidden (tools/load_timer's window_only)"),
    )
    for name, label in baselines:
        base = times[name]
        print(f"  beyond {label}, {Figures(base).text(' ms')}:")
        up_beyond = per_round(lambda u, b: u - b, up, base)
        over_md5 = per_round(lambda u, b, m: u - b - m, up, base, md5)
        down_beyond = per_round(lambda d, b: d - b, down, base)
        print(f"    up to date: {up_beyond.text(' ms')}, of which not hashing {over_md5.text(' ms')}")
        print(f"    downloaded: {down_beyond.text(' ms')} "
              f"({per_round(lambda d, b: d / b, down, base).text(' x', 2)} the baseline's time)")
        if name == "splash only":
            limit(f"Wine, {size // MIB} MiB update", down_beyond.median <= 80,
                  f"{down_beyond.median:.1f} ms beyond the splash-only library (at most 80)")
            limit(f"Wine, {size // MIB} MiB up to date", over_md5.median <= 10,
                  f"{over_md5.median:.1f} ms beyond the splash-only library and hashing the file"
                  " (at most 10)")


def splash(args):
    print("== the splash picture, decoded by the system's libjpeg-turbo and, under Wine, "
          "by the library's build of it")
    native = run([f"{args.native}/bench/decode_splash", args.splash]).strip()
    windows = run(["wine", f"{args.win32}/bench/decode_splash.exe", "Z:" + args.splash]).strip()
    same = native == windows
    print(f"  system:  {native}\n  library: {windows}")
    limit("splash picture", same, "the same pixels" if same else "different pixels")


# What the library is made of: each input of the link, by where it comes from.
PARTS = [
    ("resources: icon, splash picture, version", r"\.res$"),
    ("libjpeg-turbo, decoder only, no SIMD", r"libjpeg\.a"),
    ("C++ run-time (libstdc++: strings, exceptions, RTTI)", r"libstdc\+\+\.a|libsupc\+\+\.a"),
    ("unwinder and threads (libgcc, winpthread)", r"libgcc(_eh)?\.a|libpthread\.a|libwinpthread"),
    ("C run-time start-up and glue (mingw-w64)", r"libmingw|libmsvcrt|libmoldname|crt2\.o|crtbegin|crtend"),
    ("imports (kernel32, user32, gdi32)", r"lib(kernel32|user32|gdi32)\.a"),
    ("window framework and picture (forms/)", r"forms/"),
    ("HTTP client and manifest (update/)", r"update/"),
    ("MD5, module store, hand-off (module/)", r"module/"),
    ("OS layer (os/)", r"os/"),
    ("configuration and text codecs (config/)", r"config/"),
    ("bootstrap, splash window, messages (bootstrap/)", r"bootstrap/"),
]


def library_parts(map_path):
    """Bytes each part puts into the file, from the link map: every input
    section but uninitialised data and debug information."""
    sizes = {name: 0 for name, _ in PARTS}
    sizes["other"] = 0
    in_map = False
    pending = None
    with open(map_path) as lines:
        for line in lines:
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            match = re.match(r"^ (\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if match is None and pending is not None:
                match = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
                match = match and (pending, match.group(1), match.group(2))
            elif match is not None:
                match = match.groups()
            pending = None
            if match is None:
                named = re.match(r"^ (\.\S+)\s*$", line)
                pending = named.group(1) if named else None
                continue
            section, size, source = match[0], int(match[1], 16), match[2]
            if section.startswith((".bss", ".debug")) or size == 0:
                continue
            part = next((name for name, pattern in PARTS if re.search(pattern, source)), "other")
            sizes[part] += size
    return sizes


def size(args):
    """The release's libraries, as scripts/release builds them."""
    dll = f"{args.release}/qStave.dll"
    total = os.path.getsize(dll)
    print(f"== the release's qStave.dll: {total:,} bytes ({total / 1000:.0f} KB); its main parts")
    sizes = library_parts(f"{args.release}/qStave.map")
    sizes["other"] += total - sum(sizes.values())
    for name, part in sorted(sizes.items(), key=lambda item: -item[1]):
        label = "PE headers, relocations, section alignment, other" if name == "other" else name
        print(f"  {part:>9,}  {100 * part / total:4.1f} %  {label}")
    keyed = os.path.getsize(f"{args.release_keyed}/qStave.dll")
    print(f"  the release's keyed qStave.dll (with the signature code): {keyed:,} bytes, "
          f"{keyed - total:+,} bytes")
    limit("library size", total <= 560_000, f"{total:,} bytes (at most 560,000)")


def cpu_wait_us():
    """Microseconds that some task has waited for a core since boot (the
    kernel's pressure stall information), or None where it is not kept."""
    try:
        with open("/proc/pressure/cpu") as pressure:
            return int(re.search(r"^some .*total=(\d+)", pressure.read(), re.M).group(1))
    except (OSError, AttributeError):
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--native", required=True)
    parser.add_argument("--win32", required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--file256", required=True)
    parser.add_argument("--port64", type=int, required=True)
    parser.add_argument("--port16", type=int, required=True)
    parser.add_argument("--module64", required=True)
    parser.add_argument("--module16", required=True)
    parser.add_argument("--splash", required=True)
    parser.add_argument("--release", required=True, help="scripts/release's win32 tree")
    parser.add_argument("--release-keyed", required=True,
                        help="scripts/release's win32 tree with the signature code")
    parser.add_argument("--raw", help="writes every value measured here, as JSON")
    parser.add_argument("--only", nargs="+", metavar="SECTION",
                        help="runs only these sections (md5_buffers, md5_file, download,"
                        " wine_loads, splash, size)")
    args = parser.parse_args()
    load_before, waited_before, start = os.getloadavg()[0], cpu_wait_us(), time.monotonic()
    for section in (md5_buffers, md5_file, download, wine_loads, splash, size):
        if not args.only or section.__name__ in args.only:
            section(args)
    load_after, waited_after = os.getloadavg()[0], cpu_wait_us()
    cores = os.cpu_count()
    print(f"== the machine: {cores} cores, load average {load_before:.1f} at the start, "
          f"{load_after:.1f} at the end")
    if waited_before is not None and waited_after is not None:
        share = (waited_after - waited_before) / 1e6 / (time.monotonic() - start)
        print(f"  some task waited for a core {100 * share:.0f} % of the run's time")
        if share > 0.1:
            print("  other work shared the cores: the timings are inflated and spread wider;"
                  " run again on a quieter machine")
    if args.raw:
        with open(args.raw, "w") as raw:
            json.dump(series, raw, indent=1)
    print("== acceptance")
    for what, holds, detail in limits:
        print(f"  {'ok  ' if holds else 'FAIL'}  {what}: {detail}")
    return 0 if all(holds for _, holds, _ in limits) else 1


if __name__ == "__main__":
    sys.exit(main())
