#!/usr/bin/env python3
"""Start-up, first start and reports of the real tavo3 binary in a
pseudo-terminal (80 x 25), each run a fresh process on a copy of the books.

  start_bench.py startup  TAVO3 DIR [RUNS]   start to the main menu (index and journal present;
                                             START_BENCH_IN_PLACE=1: on DIR itself, not a copy)
  start_bench.py takeover TAVO3 DIR [RUNS]   first start: DIR without EAPROT.LOG
  start_bench.py report   TAVO3 DIR FROM TO [SOURCE] [RUNS]
                                             printed report (SOURCE 0: overall), FROM/TO ddmmyy

Every figure is what the user waits for: from the key that asks for the work
to the screen that answers it, as the bytes come out of the terminal. CPU is
the process's own (all threads, from /proc), peak the resident high-water
mark. Each line gives the median with min-max and the load average.
"""

import hashlib
import os
import pty
import select
import shutil
import signal
import statistics
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")
UP, ENTER, SPACE = b"\x1bOA", b"\r", b" "


class Program:
    def __init__(self, binary, cwd, env=None):
        e = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8", **(env or {}))
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve(binary, [binary], e)
        import fcntl
        import struct
        import termios
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.out = b""
        self.mark = 0
        self.status = None

    def send(self, keys):
        os.write(self.fd, keys)
        self.mark = len(self.out)

    def wait_for(self, text, timeout=float(os.environ.get("START_BENCH_TIMEOUT", "600"))):
        """Seconds (monotonic) at which `text` came out after the last send."""
        if os.environ.get("START_BENCH_DEBUG"): print("waiting for", text, file=sys.stderr)
        end = time.monotonic() + timeout
        while True:
            if self.out.find(text, max(0, self.mark - len(text))) >= 0:
                return time.monotonic()
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError("no %r on the screen; last bytes %r" % (text, self.out[-400:]))
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    chunk = os.read(self.fd, 1 << 16)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise RuntimeError("the program ended; last bytes %r" % self.out[-400:])
                self.out += chunk

    def cpu(self):
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK

    def peak_mb(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def ende(self):
        # The bar stands on Einnahmen; the menu wraps from it to ENDE.
        self.send(UP)
        time.sleep(0.05)
        self.send(ENTER)
        end = time.monotonic() + 120
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                return
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if r:
                try:
                    os.read(self.fd, 1 << 16)
                except OSError:
                    pass
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise RuntimeError("the program did not end after ENDE")


def start(p):
    """From the key on the splash to the main menu: (wall, cpu, peak)."""
    p.wait_for(b"VERSION 1.21")
    cpu0 = p.cpu()
    p.send(SPACE)
    t0 = time.monotonic()
    t1 = p.wait_for(b"ENDE")
    return t1 - t0, p.cpu() - cpu0, p.peak_mb()


def books_copy(src, with_journal=True):
    d = tempfile.mkdtemp(prefix="tavo3-start-", dir=os.environ.get("TMPDIR", "/tmp"))
    for name in os.listdir(src):
        if not with_journal and name.upper().startswith("EAPROT"):
            continue
        shutil.copy2(os.path.join(src, name), d)
    return d


def load():
    return "%.2f" % os.getloadavg()[0]


def summary(label, values, unit, scale=1.0):
    v = [x * scale for x in values]
    return "%-22s median %9.1f %s  (min %.1f - max %.1f, %d runs)" % (
        label, statistics.median(v), unit, min(v), max(v), len(v))


def md5(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    what, binary, data = argv[0], os.path.abspath(argv[1]), os.path.abspath(argv[2])
    rest = argv[3:]
    loads = [load()]
    walls, cpus, peaks, sums = [], [], [], set()
    if what == "startup" or what == "takeover":
        runs = int(rest[0]) if rest else 5
        # START_BENCH_IN_PLACE=1: start-up on the books themselves (a run
        # appends only its start and end entries), for books too big to copy.
        in_place = what == "startup" and os.environ.get("START_BENCH_IN_PLACE") == "1"
        books = (data if in_place else books_copy(data)) if what == "startup" else None
        if books:
            # One run first, so the books have a journal and an ended run.
            p = Program(binary, books)
            start(p)
            p.ende()
        for _ in range(runs):
            d = books if books else books_copy(data, with_journal=False)
            p = Program(binary, d)
            w, c, pk = start(p)
            walls.append(w)
            cpus.append(c)
            peaks.append(pk)
            p.ende()
            loads.append(load())
            if not books:
                sums.add(os.path.getsize(os.path.join(d, "EAPROT.LOG")))
                shutil.rmtree(d)
        if books and not in_place:
            shutil.rmtree(books)
        ea = os.path.getsize(os.path.join(data, "EA.DBF")) / 2**20
        print(summary(what + " wall", walls, "ms", 1000))
        print(summary(what + " CPU", cpus, "ms", 1000))
        print(summary(what + " peak", [x / ea for x in peaks], "x EA.DBF"))
        if sums:
            print("journal sizes:", sorted(sums))
    elif what == "report":
        frm, to = rest[0].encode(), rest[1].encode()
        source = int(rest[2]) if len(rest) > 2 else 0
        runs = int(rest[3]) if len(rest) > 3 else 5
        books = books_copy(data)
        printed = os.path.join(books, "BERICHT.PRN")
        for _ in range(runs):
            if os.path.exists(printed):
                os.unlink(printed)
            p = Program(binary, books, {"TAVO3_PRINTER": printed})
            start(p)
            # Berichte: from Einnahmen two down.
            p.send(b"B")
            p.wait_for(b"BERICHTE")
            if source == 0:
                p.send(b"G")
            elif source <= 3:
                p.send(b"K" + b"\x1bOB" * (source - 1) + ENTER)
            else:
                p.send(b"\x1bOB" + ENTER + b"\x1bOB" * (source - 4) + ENTER)
            time.sleep(0.2)
            p.send(frm + ENTER)
            time.sleep(0.1)
            p.send(to + ENTER)
            time.sleep(0.2)
            p.send(ENTER)  # DRUCKER
            p.wait_for(b"oder Umsatz ?")
            p.send(ENTER)
            time.sleep(0.2)
            cpu0 = p.cpu()
            p.send(ENTER)
            t0 = time.monotonic()
            t1 = p.wait_for(b"Weiter mit Taste")
            walls.append(t1 - t0)
            cpus.append(p.cpu() - cpu0)
            p.send(SPACE)
            time.sleep(0.3)
            p.send(b"\x1b")  # out of the report menu
            time.sleep(0.3)
            p.send(b"\x1b")
            time.sleep(0.3)
            # The bar is back on the first prompt or on Berichte; ENDE by name.
            os.kill(p.pid, signal.SIGTERM)
            os.waitpid(p.pid, 0)
            loads.append(load())
            sums.add(md5(printed))
        print(summary("report wall", walls, "ms", 1000))
        print(summary("report CPU", cpus, "ms", 1000))
        print("printed md5:", sorted(sums), "bytes", os.path.getsize(printed))
        shutil.rmtree(books)
    else:
        print(__doc__)
        return 2
    print("load average at the runs:", " ".join(loads))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
