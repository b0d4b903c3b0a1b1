#!/usr/bin/env python3
# A pymodbus Modbus TCP server for bench/compare: station 1 with 256
# holding registers, on 127.0.0.1 and a port the system chooses; the first
# line printed is ADDRESS:PORT. Ends on SIGTERM.
import asyncio
import logging

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer


async def main():
    logging.disable(logging.CRITICAL)
    words = ModbusSequentialDataBlock(0, list(range(256)))
    bits = ModbusSequentialDataBlock(0, [0] * 256)
    station = ModbusSlaveContext(hr=words, ir=words, co=bits, di=bits, zero_mode=True)
    server = ModbusTcpServer(ModbusServerContext(slaves={1: station}, single=False), address=("127.0.0.1", 0))
    listening = await server.loop.create_server(lambda: server.handler(server), "127.0.0.1", 0)
    server.server = listening
    print("127.0.0.1:%d" % listening.sockets[0].getsockname()[1], flush=True)
    await listening.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
