"""Measures the images and the hosted platform and prints one table.

Run through bench/run, which builds first and makes sure valgrind is there.
Wall times are medians of interleaved runs and are noisy on a busy machine;
callgrind's instruction counts are the repeatable figures.
"""

import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

BUILD = Path(os.environ.get("BUILD_DIR", "build"))
IMAGES = BUILD / "images"
TEST_IMAGES = BUILD / "test-images"
UEFI_HOST = BUILD / "bin" / "uefi-host"
RECITE_VECTOR = BUILD / "bin" / "recite-vector"
# The 64-bit build, whose platform runs Recite's vector for the X64 rows.
X64_BUILD = BUILD / "x64"
BENCH_IMAGES = BUILD / "bench-images"

IMAGE_GOAL_BYTES = 4096
RATIO_GOAL = 2.0  # the demo, sandboxed, against /bin/true
LINES_GOAL = 0.3  # seconds for GOOD_LINES image lines through standard input, sandboxed
IMAGE_INSTRUCTIONS_PER_UNIT_GOAL = 30.0
PROCESS_INSTRUCTIONS_PER_LINE_GOAL = 1500.0  # the whole process, 10,000 arguments of 10 units through the shell
PROCESS_INSTRUCTIONS_PER_UNIT_GOAL = 150.0
BOUNDARY_CALL_GOAL = 250.0  # host instructions of one boundary call, trace off
BOUNDARY_CALLS = 100_000  # of each service, made by BoundaryCalls.efi
# The host function behind each service BoundaryCalls.efi calls, as callgrind names it.
BOUNDARY_SERVICES = [
    ("AllocatePool", "allocatePool", "642 bytes, the size Print takes"),
    ("FreePool", "freePool", "of that block"),
    ("OutputString", "outputString", "u\"abcdefghij\\r\\n\" to ConOut"),
]
GROWTH_SLACK = 1.2  # ten times the work may cost at most twelve times as much
FLAT_SLACK = 1.2  # a line after a hostile one may cost at most this much more than one after none
GOOD_LINES = 1_000

WALL_RUNS = 31  # at least 20, odd so that the median is one run
GROWTH_WALL_RUNS = 21  # the growth cases are short: a median of few runs swings with the machine
WORD_LENGTH = 8  # of each argument in the many-argument cases
ARGV0 = "FS0:\\recite.efi"


# ---------------------------------------------------------------- machine

def first_output_line(argv):
    try:
        result = subprocess.run(argv, capture_output=True, text=True, check=False)
    except FileNotFoundError:
        return "not installed"
    lines = (result.stdout or result.stderr).splitlines()
    return lines[0].strip() if lines else "no answer"


def compiler_of(cache, fallback):
    """The C++ compiler a build folder was configured with, as CMake found it."""
    path = BUILD / cache / "CMakeCache.txt"
    if path.exists():
        for line in path.read_text().splitlines():
            if line.startswith("CMAKE_CXX_COMPILER:"):
                return line.split("=", 1)[1]
    return fallback


def cpu_model():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown"


def machine_rows():
    facts = [
        ("CPU", cpu_model()),
        ("cores", f"{len(os.sched_getaffinity(0))} usable, {os.cpu_count()} online"),
        ("kernel", f"{os.uname().sysname} {os.uname().release} {os.uname().machine}"),
        ("host compiler", first_output_line([compiler_of(".", "c++"), "--version"])),
        ("image compiler", first_output_line([compiler_of("images-ia32-build", "clang++"), "--version"])),
        ("callgrind", first_output_line(["valgrind", "--version"])),
    ]
    return [Row("0 machine", what, value, "", "", "") for what, value in facts]


# ---------------------------------------------------------------- images

def pe_sections(path):
    """(name, raw bytes in the file, virtual size) of each section of a PE32 or PE32+ file."""
    data = path.read_bytes()
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError(f"{path} is not a PE file")
    count, optional_size = struct.unpack_from("<2xH12xH", data, pe_offset + 4)
    table = pe_offset + 24 + optional_size
    sections = []
    for index in range(count):
        entry = table + 40 * index
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        virtual_size, _, raw_size = struct.unpack_from("<III", data, entry + 8)
        sections.append((name, raw_size, virtual_size))
    return sections


def image_rows():
    """The IA32 images, then the X64 ones, named by their path below the images folder."""
    rows = []
    for path in sorted(IMAGES.glob("*.efi")) + sorted((IMAGES / "X64").glob("*.efi")):
        label = path.relative_to(IMAGES).as_posix()
        size = path.stat().st_size
        rows.append(Row("1 size", label, f"{size:,} B", "file", f"<= {IMAGE_GOAL_BYTES:,} B",
                        verdict(size <= IMAGE_GOAL_BYTES)))
        for name, raw, virtual in pe_sections(path):
            rows.append(Row("1 size", f"  {label} {name}", f"{raw:,} B", f"in memory {virtual:,} B", "", ""))
    return rows


# ---------------------------------------------------------------- running

@dataclass
class Run:
    status: int
    wall: float  # seconds
    stderr: str


def run_once(argv, stdin_path=None):
    """One run with stdout to /dev/null, timed from spawn to reap."""
    with open(os.devnull, "wb") as null, tempfile.TemporaryFile() as errors, \
            open(stdin_path or os.devnull, "rb") as given:
        start = time.perf_counter()
        status = subprocess.Popen(argv, stdin=given, stdout=null, stderr=errors).wait()
        wall = time.perf_counter() - start
        errors.seek(0)
        return Run(status, wall, errors.read().decode("utf-8", "replace"))


def median_walls(commands, runs):
    """Median wall time of each command, the commands taking turns."""
    walls = [[] for _ in commands]
    for _ in range(runs):
        for index, (argv, stdin_path) in enumerate(commands):
            walls[index].append(run_once(argv, stdin_path).wall)
    return [statistics.median(times) for times in walls]


# ---------------------------------------------------------------- callgrind

@dataclass
class Count:
    total: int
    in_images: int | None  # None: the image ranges were not reported


def callgrind(argv, stdin_path=None):
    """Instructions of the whole run (the supervisor and its workers, which
    run unconfined here: valgrind's own system calls would not pass a
    worker's filter) and of those executed in the images' ranges, which
    recite-vector prints on stderr."""
    argv = [str(a) for a in argv]
    if argv[0] == str(UEFI_HOST):
        argv.insert(1, "--no-sandbox")
    with tempfile.TemporaryDirectory() as folder:
        tool = ["valgrind", "--tool=callgrind", "--trace-children=yes", "--dump-instr=yes", "--dump-line=no",
                "--compress-strings=no", "--compress-pos=no", f"--callgrind-out-file={folder}/callgrind.out.%p",
                "--log-file=" + str(Path(folder) / "log.%p")]
        result = run_once(tool + argv, stdin_path)
        outs = sorted(Path(folder).glob("callgrind.out.*"))
        if not outs:
            logs = "".join(log.read_text() for log in Path(folder).glob("log.*"))
            raise RuntimeError(f"callgrind failed: {logs}")
        ranges = image_ranges(result.stderr)
        total = inside = 0
        for out in outs:
            process_total, process_inside = self_costs(out, ranges)
            total += process_total
            inside += process_inside
        return result, Count(total, inside if ranges else None)


IMAGE_LINE = re.compile(r"^image \S+ (0x[0-9A-Fa-f]+) (0x[0-9A-Fa-f]+)$", re.M)


def image_ranges(stderr):
    return [(int(base, 16), int(base, 16) + int(size, 16)) for base, size in IMAGE_LINE.findall(stderr)]


def self_costs(path, ranges):
    """Sums the instruction counts of a callgrind file, all of them and those at
    addresses inside `ranges`. The line after a calls= line is the inclusive
    cost of that call, already counted where it was spent, so it is skipped."""
    total = inside = 0
    after_call = False
    with open(path) as lines:
        for line in lines:
            if line.startswith("calls="):
                after_call = True
                continue
            if not line[:1].isdigit():
                continue
            if after_call:
                after_call = False
                continue
            fields = line.split()
            address = int(fields[0], 0)
            cost = int(fields[1]) if len(fields) > 1 else 0
            total += cost
            if any(low <= address < high for low, high in ranges):
                inside += cost
    return total, inside


def callgrind_inside(argv, function):
    """Instructions executed inside calls of `function` (a callgrind name
    pattern), callees included, in the supervisor and its workers."""
    argv = [str(a) for a in argv]
    if argv[0] == str(UEFI_HOST):
        argv.insert(1, "--no-sandbox")
    with tempfile.TemporaryDirectory() as folder:
        tool = ["valgrind", "--tool=callgrind", "--trace-children=yes", f"--toggle-collect={function}",
                f"--callgrind-out-file={folder}/callgrind.out.%p", "--log-file=" + str(Path(folder) / "log.%p")]
        result = run_once(tool + argv)
        outs = sorted(Path(folder).glob("callgrind.out.*"))
        if result.status != 0 or not outs:
            logs = "".join(log.read_text() for log in Path(folder).glob("log.*"))
            raise RuntimeError(f"callgrind of {argv} failed: {logs}")
        total = 0
        for out in outs:
            totals = re.search(r"^totals: (\d+)$", out.read_text(), re.M)
            total += int(totals.group(1)) if totals else 0
        if total == 0:
            raise RuntimeError(f"no instructions inside {function}: has the host function been renamed?")
        return total


# ---------------------------------------------------------------- cases

@dataclass
class Case:
    name: str
    elements: int  # arguments after element 0
    length: int    # code units of each

    def printed_units(self):
        """Code units Recite writes: every element and its CR LF."""
        return len(ARGV0) + 2 + self.elements * (self.length + 2)

    def words(self):
        return [chr(ord("a") + index % 26) * self.length for index in range(self.elements)]


def shell_command(case, folder, uefi_host=UEFI_HOST, images=IMAGES):
    """uefi-host with the typed line on its command line, or on standard
    input when one word would pass Linux's limit for one argument."""
    if case.length * max(case.elements, 1) < 100_000:
        return [uefi_host, "--volume", images, "recite.efi", *case.words()], None
    line = Path(folder) / f"{case.name}.line"
    line.write_text("recite.efi " + " ".join(case.words()) + "\n")
    return [uefi_host, "--volume", images], line


def vector_command(case):
    return [RECITE_VECTOR, IMAGES, str(case.elements), str(case.length)], None


def verdict(passed):
    return "pass" if passed else "OVER"


@dataclass
class Row:
    part: str
    what: str
    value: str
    detail: str
    goal: str
    result: str


def load_text():
    one, five, fifteen = os.getloadavg()
    return f"load {one:.0f}/{five:.0f}/{fifteen:.0f} on {os.cpu_count()} processors"


def wall_rows():
    """The demo at each width against /bin/true, all taking turns in one run,
    so that the ratios hold at whatever load the machine has."""
    widths = [("", IMAGES), ("X64: ", IMAGES / "X64")]
    commands = [([UEFI_HOST, "--volume", images, "kickoff.efi"], None) for _, images in widths]
    *hosts, true = median_walls(commands + [(["/bin/true"], None)], WALL_RUNS)
    rows = [Row("2 wall", "/bin/true, interleaved", f"{true * 1e3:.3f} ms", f"median of {WALL_RUNS}; {load_text()}",
                "", "")]
    for (prefix, _), host in zip(widths, hosts):
        ratio = host / true
        rows.append(Row("2 wall", f"{prefix}uefi-host ... kickoff.efi", f"{host * 1e3:.3f} ms",
                        f"median of {WALL_RUNS}, sandboxed: supervisor, ready and line worker", "", ""))
        rows.append(Row("2 wall", f"{prefix}ratio", f"{ratio:.2f}", "", f"<= {RATIO_GOAL:g}",
                        verdict(ratio <= RATIO_GOAL)))
    return rows


def sandbox_rows():
    """Lines of standard input, each in a line worker of its own, at each
    width: their cost, and that a line costs the same after a hostile one was
    stopped."""
    rows = []
    for prefix, images, tests in (("", IMAGES, TEST_IMAGES), ("X64: ", IMAGES / "X64", TEST_IMAGES / "X64")):
        with tempfile.TemporaryDirectory() as folder:
            volume = Path(folder) / "volume"
            volume.mkdir()
            for source in (images / "Recite.efi", tests / "Hostile.efi"):
                (volume / source.name).write_bytes(source.read_bytes())
            good = Path(folder) / "good"
            good.write_text("recite.efi a b\n" * GOOD_LINES)
            hostile = Path(folder) / "hostile"
            hostile.write_text(f"hostile.efi fork {folder}\n" + "recite.efi a b\n" * GOOD_LINES)
            command = [UEFI_HOST, "--volume", volume]
            good_wall, hostile_wall = median_walls([(command, good), (command, hostile)], 5)
        per_good = good_wall / GOOD_LINES
        per_after = hostile_wall / (GOOD_LINES + 1)
        ratio = per_after / per_good
        rows += [
            Row("5 lines", f"{prefix}{GOOD_LINES:,} good lines, sandboxed", f"{good_wall * 1e3:.1f} ms",
                f"{per_good * 1e3:.3f} ms a line, median of 5; {load_text()}", f"<= {LINES_GOAL * 1e3:g} ms",
                verdict(good_wall <= LINES_GOAL)),
            Row("5 lines", f"{prefix}1 hostile line, then {GOOD_LINES:,} good", f"{hostile_wall * 1e3:.1f} ms",
                f"{per_after * 1e3:.3f} ms a line, median of 5", "", ""),
            Row("5 lines", f"{prefix}cost of a line after a hostile one", f"x{ratio:.2f}", "against none",
                f"<= x{FLAT_SLACK:g}", verdict(ratio <= FLAT_SLACK)),
        ]
    return rows


def instruction_rows():
    """IA32, then X64 in uefi-host's 64-bit worker (Recite's vector on the 64-bit
    build's platform), named with an "X64: " prefix."""
    widths = [("", UEFI_HOST, RECITE_VECTOR, IMAGES),
              ("X64: ", UEFI_HOST, X64_BUILD / "bin" / "recite-vector", IMAGES / "X64")]
    rows = []
    for prefix, uefi_host, recite_vector, images in widths:
        rows.extend(width_instruction_rows(prefix, uefi_host, recite_vector, images))
    return rows


def width_instruction_rows(prefix, uefi_host, recite_vector, images):
    _, demo = callgrind([uefi_host, "--volume", images, "kickoff.efi"])
    rows = [Row("3 Ir", f"{prefix}uefi-host ... kickoff.efi", f"{demo.total:,}", "supervisor and worker", "", "")]
    # The goal's case for the whole process: every printed line costs its Print's three boundary calls.
    case = Case("", 10_000, 10)
    with tempfile.TemporaryDirectory() as folder:
        argv, stdin_path = shell_command(case, folder, uefi_host, images)
        _, count = callgrind(argv, stdin_path)
    lines = case.elements + 1
    units = case.printed_units()
    rows.append(Row("3 Ir", f"{prefix}whole process, 10,000 x 10 units typed", f"{count.total / lines:.0f} Ir/line",
                    f"{count.total:,} Ir / {lines:,} printed lines", f"<= {PROCESS_INSTRUCTIONS_PER_LINE_GOAL:,.0f}",
                    verdict(count.total / lines <= PROCESS_INSTRUCTIONS_PER_LINE_GOAL)))
    rows.append(Row("3 Ir", f"{prefix}whole process, 10,000 x 10 units typed", f"{count.total / units:.0f} Ir/unit",
                    f"{count.total:,} Ir / {units:,} printed units", f"<= {PROCESS_INSTRUCTIONS_PER_UNIT_GOAL:g}",
                    verdict(count.total / units <= PROCESS_INSTRUCTIONS_PER_UNIT_GOAL)))
    # The goal's case first: 100,000 code units in all, then the same total cut finer and coarser.
    for elements, length in ((1_000, 100), (10_000, 10), (1, 100_000)):
        case = Case("", elements, length)
        _, count = callgrind([recite_vector, images, str(case.elements), str(case.length)])
        units = case.printed_units()
        per_unit = count.in_images / units
        rows.append(Row("3 Ir", f"{prefix}Recite image code, {elements:,} x {length:,} units",
                        f"{per_unit:.1f} Ir/unit",
                        f"{count.in_images:,} Ir / {units:,} printed; whole process {count.total / units:.0f} Ir/unit",
                        f"<= {IMAGE_INSTRUCTIONS_PER_UNIT_GOAL:g}",
                        verdict(per_unit <= IMAGE_INSTRUCTIONS_PER_UNIT_GOAL)))
    return rows


def boundary_rows():
    """The host's instructions per call of each service, with the trace off,
    as BoundaryCalls.efi makes them: IA32, then X64 in uefi-host's 64-bit worker."""
    rows = []
    for prefix, images in (("", BENCH_IMAGES), ("X64: ", BENCH_IMAGES / "X64")):
        for service, function, what in BOUNDARY_SERVICES:
            inside = callgrind_inside([UEFI_HOST, "--volume", images, "boundarycalls.efi"], f"*::{function}(*")
            per_call = inside / BOUNDARY_CALLS
            rows.append(Row("6 boundary", f"{prefix}{service}, trace off", f"{per_call:.0f} Ir/call",
                            f"{what}; {inside:,} Ir / {BOUNDARY_CALLS:,} calls", f"<= {BOUNDARY_CALL_GOAL:g}",
                            verdict(per_call <= BOUNDARY_CALL_GOAL)))
    return rows


GROWTH_CASES = [
    Case("1 argument", 1, WORD_LENGTH),
    Case("1,000 arguments", 1_000, WORD_LENGTH),
    Case("10,000 arguments", 10_000, WORD_LENGTH),
    Case("1 argument of 100 KiB", 1, 100 * 1024),
    Case("1 argument of 1 MiB", 1, 1024 * 1024),
]
# (base, smaller, larger): the larger does about ten times the work of the
# smaller; the base's cost is what any run costs, taken off both.
GROWTH_CHECKS = [(0, 1, 2), (0, 3, 4)]


def growth_rows():
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for path, command in (("shell", lambda case: shell_command(case, folder)), ("vector", vector_command)):
            measured = []
            for case in GROWTH_CASES:
                argv, stdin_path = command(case)
                result, count = callgrind(argv, stdin_path)
                if result.status != 0:
                    rows.append(Row("4 growth", f"{path}: {case.name}", "failed", first_line(result.stderr), "", ""))
                    measured.append(None)
                    continue
                (wall,) = median_walls([(argv, stdin_path)], GROWTH_WALL_RUNS)
                image = f", image {count.in_images:,} Ir" if count.in_images is not None else ""
                rows.append(Row("4 growth", f"{path}: {case.name}", f"{count.total:,} Ir",
                                f"{wall * 1e3:.1f} ms{image}", "", ""))
                measured.append((case.printed_units(), count.total, wall))
            rows.extend(growth_checks(path, measured))
    return rows


def growth_checks(path, measured):
    rows = []
    for base, smaller, larger in GROWTH_CHECKS:
        if None in (measured[base], measured[smaller], measured[larger]):
            continue
        (base_units, *base_costs), (small_units, *small_costs), (large_units, *large_costs) = (
            measured[base], measured[smaller], measured[larger])
        work = (large_units - base_units) / (small_units - base_units)
        for unit, b, s, l in zip(("Ir", "wall"), base_costs, small_costs, large_costs):
            cost = (l - b) / (s - b) if s != b else float("inf")
            # A smaller case that cost no more than the base says nothing of growth: its walls were noise.
            result = verdict(cost <= work * GROWTH_SLACK) if s > b and l > b else "noise"
            rows.append(Row("4 growth", f"{path}: {GROWTH_CASES[smaller].name} -> {GROWTH_CASES[larger].name}",
                            f"x{cost:.2f} {unit}", f"for x{work:.2f} work, beyond the 1-argument run",
                            f"<= x{work * GROWTH_SLACK:.2f}", result))
    return rows


def first_line(text):
    lines = [line for line in text.splitlines() if line and not line.startswith("image ")]
    return lines[-1] if lines else "no message"


# ---------------------------------------------------------------- output

def print_table(rows):
    header = Row("part", "what", "measured", "detail", "goal", "result")
    table = [header] + rows
    fields = list(vars(header))
    widths = {field: max(len(getattr(row, field)) for row in table) for field in fields}

    def line(row):
        return "| " + " | ".join(getattr(row, f).ljust(widths[f]) for f in fields) + " |"

    print(line(header))
    print("|" + "|".join("-" * (widths[f] + 2) for f in fields) + "|")
    for row in rows:
        print(line(row))


def main():
    for program in (UEFI_HOST, RECITE_VECTOR, BENCH_IMAGES / "BoundaryCalls.efi",
                    BENCH_IMAGES / "X64" / "BoundaryCalls.efi"):
        if not program.exists():
            sys.exit(f"bench: {program} is missing: build first")
    rows = (machine_rows() + image_rows() + wall_rows() + instruction_rows() + growth_rows() + sandbox_rows() +
            boundary_rows())
    print_table(rows)


if __name__ == "__main__":
    main()
