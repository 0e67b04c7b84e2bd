#!/usr/bin/env python3
"""Runs the program once and times its download from the outside.

measure.py PROGRAM START_FOLDER CONFIG_HOME DOWNLOAD_FOLDER FILES

Starts PROGRAM -autostart on the offscreen platform, waits until FILES files are named in the
download folder or below it (hidden temporary names do not count), ends it with SIGTERM and prints
  SECONDS WINDOW_BUSY
SECONDS: from the first file named to the last (their change times); WINDOW_BUSY: the CPU time
of the window thread (the program's main thread) over that span, as a fraction of it.
"""
import os
import signal
import subprocess
import sys
import time

program, start, config, folder, want = sys.argv[1:6]
want = int(want)
tick = os.sysconf("SC_CLK_TCK")


def thread_cpu(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime, stime


def named():
    """The files named so far, in the download folder and the folders the program makes in it."""
    found = []
    for top, _, names in os.walk(folder):
        found += [os.path.join(top, n) for n in names if not n.startswith(".")]
    return found


env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=config)
proc = subprocess.Popen([program, "-autostart"], cwd=start, env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
deadline = time.monotonic() + 300
cpu_first = cpu_last = None
try:
    while time.monotonic() < deadline and proc.poll() is None:
        files = named()
        if files and cpu_first is None:
            cpu_first = thread_cpu(proc.pid)
        if len(files) >= want:
            cpu_last = thread_cpu(proc.pid)
            break
        time.sleep(0.002)
finally:
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    err = proc.communicate(timeout=60)[1]
if cpu_last is None:
    sys.stderr.write(f"measure.py: {len(named())} of {want} files arrived\n")
    sys.stderr.write(err.decode(errors="replace")[-2000:])
    sys.exit(1)
times = [os.stat(p).st_ctime for p in named()]
span = max(times) - min(times)
busy = (cpu_last - cpu_first) / span if span > 0 else 0.0
print(f"{span:.3f} {busy:.2f}")
