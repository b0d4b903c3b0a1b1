#!/usr/bin/python3
"""A Modbus slave with the tables of libmodbus's unit-test server, for tests.

The tables (libmodbus tests/unit-test.h): 37 coils from 0x130, 22 discrete
inputs from 0x1C4 holding the bits AC DB 35 (least significant first), 32
holding registers from 0x160, one input register at 0x108 holding 10. Any
other address is refused with exception 2, as that server does; coils and
holding registers start at 0. Station 17 answers (or the one --station
names: 0 is the unit a Modbus TCP device answers as itself), any other stays
silent.

pymodbus (Debian's python3-pymodbus) decodes the requests, validates them
against the tables and encodes the replies; this file only carries bytes.
It serves, all at once and on the same tables:
  Modbus TCP on 127.0.0.1, RTU frames over TCP on 127.0.0.1, and RTU on a
  pseudo-terminal,
and prints one line for each ("tcp HOST:PORT", "rtu-tcp HOST:PORT",
"serial PATH") before it serves. It runs until standard input closes or it
is terminated.
"""

import argparse
import os
import selectors
import socket
import sys
import termios
import tty

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext,
                                ModbusSparseDataBlock)
from pymodbus.factory import ServerDecoder
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer

STATION = 17
COILS_AT, COILS = 0x130, 37
INPUTS_AT, INPUT_BYTES, INPUTS = 0x1C4, bytes.fromhex("AC DB 35"), 22
HOLDING_AT, HOLDING = 0x160, 32
INPUT_REGISTERS_AT, INPUT_REGISTERS = 0x108, [10]


def holding_ranges(text):
    registers = {}
    for part in text.split(","):
        first, last = (int(x, 0) for x in part.split("-"))
        registers.update({a: a for a in range(first, last + 1)})
    return registers


def tables(holding, station):
    inputs = [(INPUT_BYTES[i // 8] >> (i % 8)) & 1 for i in range(INPUTS)]
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(COILS_AT, [0] * COILS),
        di=ModbusSequentialDataBlock(INPUTS_AT, inputs),
        hr=ModbusSparseDataBlock(holding) if holding else ModbusSequentialDataBlock(HOLDING_AT, [0] * HOLDING),
        ir=ModbusSequentialDataBlock(INPUT_REGISTERS_AT, INPUT_REGISTERS),
        zero_mode=True,  # the address on the wire is the table's address
    )
    return ModbusServerContext(slaves={station: slave}, single=False)


class Peer:
    """One conversation: its framer and how its replies go out."""

    def __init__(self, framer_kind, send, context, station):
        self.framer = framer_kind(ServerDecoder(), client=None)
        self.send = send
        self.context = context
        self.station = station

    def received(self, data):
        try:
            self.framer.processIncomingPacket(data, self.execute, unit=[self.station], single=False)
        except Exception as error:  # pylint: disable=broad-except
            # As pymodbus's own servers do: drop what was framed so far, go on serving.
            print(f"modbus_test_slave: {error!r}", file=sys.stderr)
            self.framer.resetFrame()

    def execute(self, request):
        response = request.execute(self.context[request.unit_id])
        response.transaction_id = request.transaction_id
        response.unit_id = request.unit_id
        self.send(self.framer.buildPacket(response))


def main():
    parser = argparse.ArgumentParser(description="A Modbus slave with libmodbus's unit-test tables.")
    parser.add_argument("--holding", type=holding_ranges, help="holding registers FROM-TO[,FROM-TO...] instead")
    parser.add_argument("--station", type=int, default=STATION, help="the station that answers (17)")
    arguments = parser.parse_args()
    context = tables(arguments.holding, arguments.station)
    selector = selectors.DefaultSelector()

    def listen(framer_kind, name):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", 0))
        server.listen(8)
        selector.register(server, selectors.EVENT_READ, ("listen", framer_kind))
        print(f"{name} 127.0.0.1:{server.getsockname()[1]}")

    listen(ModbusSocketFramer, "tcp")
    listen(ModbusRtuFramer, "rtu-tcp")

    master, slave = os.openpty()
    tty.setraw(slave, termios.TCSANOW)
    # Kept open: a poller that closes and reopens the line finds it still there.
    serial_peer = Peer(ModbusRtuFramer, lambda data: os.write(master, data), context, arguments.station)
    selector.register(master, selectors.EVENT_READ, ("serial", serial_peer))
    print(f"serial {os.ttyname(slave)}")
    selector.register(sys.stdin, selectors.EVENT_READ, ("stdin", None))
    sys.stdout.flush()

    while True:
        for key, _ in selector.select():
            kind, what = key.data
            if kind == "stdin":
                if not os.read(sys.stdin.fileno(), 4096):
                    return
            elif kind == "listen":
                connection, _ = key.fileobj.accept()
                peer = Peer(what, connection.sendall, context, arguments.station)
                selector.register(connection, selectors.EVENT_READ, ("connection", peer))
            elif kind == "connection":
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                else:
                    what.received(data)
            else:
                what.received(os.read(master, 4096))


if __name__ == "__main__":
    main()
