#!/usr/bin/python3
"""Releases the entries of dead servers from JACK's machine-wide server table.

JACK (jackd 1.9) keeps one table of eight servers for the whole machine in the shared memory
file /dev/shm/jack-shm-registry. A server that ends without leaving it (killed, or stopped by a
test under a running client) keeps its entry; JACK reuses an entry only for a server of the
same name. Every test run names its servers after its build folder, so once eight such entries
stand, no test server starts anywhere on the machine ("Too many servers already active"). This
clears the entries whose process is gone, as JACK itself does for a name of its own; a running
server's entry is never touched. Layout of jack_shm_header_t: magic, protocol, type, size,
hdr_len, entry_len (24 bytes), then the table of {pid_t pid; char name[260]}, checked by
magic and hdr_len before anything is written.
"""
import os
import struct
import sys

REGISTRY = "/dev/shm/jack-shm-registry"
MAGIC = 0x4A41434B  # "JACK"
SERVERS, ENTRY, FIRST = 8, 264, 24


def main():
    try:
        fd = os.open(REGISTRY, os.O_RDWR)
    except FileNotFoundError:
        return 0  # no server has run yet
    with os.fdopen(fd, "r+b") as registry:
        header = registry.read(FIRST)
        magic, _, _, _, _, hdr_len, _ = struct.unpack("<IHHIIII", header)
        if magic != MAGIC or hdr_len != FIRST + SERVERS * ENTRY:
            print(f"{REGISTRY}: not the table this script knows; left alone", file=sys.stderr)
            return 0
        for i in range(SERVERS):
            at = FIRST + i * ENTRY
            registry.seek(at)
            (pid,) = struct.unpack("<i", registry.read(4))
            if pid > 0 and not os.path.exists(f"/proc/{pid}"):
                registry.seek(at)
                registry.write(bytes(ENTRY))
    return 0


if __name__ == "__main__":
    sys.exit(main())
