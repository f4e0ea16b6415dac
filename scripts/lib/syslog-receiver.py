#!/usr/bin/env python3
"""A system log of the stage's own: receives syslog datagrams on SOCKET
(/dev/log in a private mount namespace, where the C library sends them) and
appends each as one line to FILE, as it arrives.

    syslog-receiver.py SOCKET FILE
"""
import os
import socket
import sys


def main():
    path, out = sys.argv[1:3]
    receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    receiver.bind(path)
    # Every account of the stage logs here, as to the machine's /dev/log.
    os.chmod(path, 0o666)
    with open(out, "ab", buffering=0) as log:
        while True:
            entry = receiver.recv(65536)
            log.write(entry.rstrip(b"\0\n") + b"\n")


if __name__ == "__main__":
    main()
