"""The settings helper while it waits to write its answer into a full pipe.

    python3 blocked_helper.py HELPER

Run as an ordinary account: its group must be gone, its memory and
environment closed to the caller, and it must dump no core when killed.
Writes the helper's answer to standard output, the control's outcome (does a
process of the caller's own dump a core here?) to standard error, and exits
with a message when the helper gives more than its caller may have.
"""
import fcntl
import os
import resource
import signal
import sys
import time

helper = sys.argv[1]


def blocked_helper():
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETFL, os.O_NONBLOCK)
    filled = 0
    try:
        while True:
            filled += os.write(w, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(w, fcntl.F_SETFL, 0)
    pid = os.fork()
    if pid == 0:
        os.dup2(w, 1)
        os.execve(helper, [helper], {})
    os.close(w)
    for _ in range(250):
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":", 1) for line in f.read().splitlines())
        if status["Name"].strip().startswith("morvane-sett") and status["State"].split()[0] == "S":
            return r, pid, filled, status
        time.sleep(0.02)
    sys.exit("the helper never blocked")


r, pid, filled, status = blocked_helper()
gids = status["Gid"].split()
if set(gids) != {str(os.getgid())}:
    sys.exit(f"the helper still holds a group while writing: Gid {gids}")
for name in ("mem", "environ"):
    try:
        open(f"/proc/{pid}/{name}", "rb").read(1)
        sys.exit(f"/proc/{pid}/{name} is readable")
    except PermissionError:
        pass
data = b""
while chunk := os.read(r, 65536):
    data += chunk
os.waitpid(pid, 0)
sys.stdout.buffer.write(data[filled:])
os.chdir(os.path.expanduser("~"))
_, hard = resource.getrlimit(resource.RLIMIT_CORE)
resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def cores():
    return [n for n in os.listdir(".") if n.startswith("core")]


# The control: a process of the user's own dumps a core here.
pid = os.fork()
if pid == 0:
    os.kill(os.getpid(), signal.SIGSEGV)
_, wait_status = os.waitpid(pid, 0)
print("a core" if os.WCOREDUMP(wait_status) and cores() else "no core either", file=sys.stderr)
for name in cores():
    os.remove(name)
r, pid, filled, status = blocked_helper()
os.kill(pid, signal.SIGSEGV)
_, wait_status = os.waitpid(pid, 0)
if os.WCOREDUMP(wait_status) or cores():
    sys.exit("the helper dumped a core")
