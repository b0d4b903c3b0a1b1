#!/usr/bin/env python3
# A pymodbus Modbus TCP client for bench/compare: reads COUNT holding
# registers of station 1 in a loop for SECONDS after a short warm-up and
# prints "EXCHANGES CPU_SECONDS WALL_SECONDS" of the measured part, the CPU
# the process's own (CLOCK_PROCESS_CPUTIME_ID, nanoseconds).
import sys
import time

from pymodbus.client import ModbusTcpClient


def cpu():
    return time.process_time_ns() / 1e9


def main():
    host, port = sys.argv[1].rsplit(":", 1)
    count = int(sys.argv[2])
    seconds = float(sys.argv[3])
    client = ModbusTcpClient(host, port=int(port), timeout=3)
    if not client.connect():
        print("cannot connect", file=sys.stderr)
        return 1
    end = time.monotonic() + 0.05
    while time.monotonic() < end:
        client.read_holding_registers(0, count, slave=1)
    good = 0
    cpu0, wall0 = cpu(), time.monotonic()
    end = wall0 + seconds
    while time.monotonic() < end:
        r = client.read_holding_registers(0, count, slave=1)
        if not r.isError():
            good += 1
    print(good, cpu() - cpu0, time.monotonic() - wall0, flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
