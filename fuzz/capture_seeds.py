#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_capture_replay: hostile capture files, each
named for the way it is broken, into fuzz/corpus/fuzz_capture_replay/.

    fuzz/capture_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_capture_replay")


def crc(frame):
    c = 0xFFFF
    for b in frame:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return frame + bytes([c & 0xFF, c >> 8])


def h(text):
    return bytes.fromhex(text)


READ = crc(h("01 03 00 64 00 02"))
REPLY = crc(h("01 03 04 04 4C 04 4D"))
OTHER = crc(h("01 03 00 C8 00 01"))
OTHER_REPLY = crc(h("01 03 02 04 B0"))
EXCEPTION = crc(h("01 83 02"))
WRITE = crc(h("01 06 00 64 12 34"))
COILS = crc(h("01 0F 00 10 00 0A 02 FF 03"))
COILS_REPLY = crc(h("01 0F 00 10 00 0A"))


def pcap_header(link=147, magic=0xA1B2C3D4, endian="<"):
    return struct.pack(endian + "IHHiIII", magic, 2, 4, 0, 0, 65535, link)


def pcap_record(t_us, data, endian="<", saved=None, fraction=None):
    sec, usec = divmod(t_us, 1000000)
    n = len(data) if saved is None else saved
    return struct.pack(endian + "IIII", sec, usec if fraction is None else fraction, n, n) + data


T0 = 1767000000 * 1000000


def block(kind, body, endian="<"):
    body = body + b"\0" * (-len(body) % 4)
    n = 12 + len(body)
    return struct.pack(endian + "II", kind, n) + body + struct.pack(endian + "I", n)


def option(code, value, endian="<"):
    return struct.pack(endian + "HH", code, len(value)) + value + b"\0" * (-len(value) % 4)


def shb(endian="<"):
    return block(0x0A0D0D0A, struct.pack(endian + "IHHq", 0x1A2B3C4D, 1, 0, -1) + option(0, b"", endian), endian)


def idb(link=147, side=b"Modbus master", tsresol=None, endian="<"):
    opts = option(3, side, endian)
    if tsresol is not None:
        opts += option(9, bytes([tsresol]), endian)
    return block(1, struct.pack(endian + "HHI", link, 0, 65535) + opts + option(0, b"", endian), endian)


def epb(iface, t, data, flags=None, comment=None, endian="<", saved=None):
    n = len(data) if saved is None else saved
    body = struct.pack(endian + "IIIII", iface, t >> 32, t & 0xFFFFFFFF, n, len(data))
    body += data + b"\0" * (-len(data) % 4)
    if comment is not None:
        body += option(1, comment, endian)
    if flags is not None:
        body += option(2, struct.pack(endian + "I", flags), endian)
    body += option(0, b"", endian)
    return block(6, body, endian)


def tcp_packet(to_slave, port, payload):
    src, dst = (port, 502) if to_slave else (502, port)
    tcp = struct.pack(">HHIIBBHHH", src, dst, 1, 1, 5 << 4, 0x18, 65535, 0, 0)
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp) + len(payload), 1, 0, 64, 6, 0,
                     bytes([192, 0, 2, 1]), bytes([192, 0, 2, 2]))
    eth = bytes(6) + bytes(6) + b"\x08\x00"
    return eth + ip + tcp + payload


def seeds():
    s = {}
    rtu = pcap_header()
    for i, frame in enumerate([READ, REPLY, READ, OTHER, OTHER_REPLY, READ, EXCEPTION, WRITE, WRITE,
                               COILS, COILS_REPLY, REPLY[:4]]):
        rtu += pcap_record(T0 + 1000 * i, frame)
    s["pcap-rtu-exchanges"] = rtu
    s["pcap-record-cut-short"] = pcap_header() + pcap_record(T0, READ)[:20]
    s["pcap-record-header-cut"] = pcap_header() + pcap_record(T0, READ)[:10]
    s["pcap-huge-length"] = pcap_header() + pcap_record(T0, READ, saved=0xFFFFFFF0)
    s["pcap-zero-length-records"] = pcap_header() + pcap_record(T0, b"") * 4 + pcap_record(T0, READ)
    s["pcap-record-of-65536-bytes"] = pcap_header() + pcap_record(T0, b"\x55" * 65536)
    s["pcap-bad-magic"] = b"\xA1\xB2\xC3\xD5" + pcap_header()[4:] + pcap_record(T0, READ)
    s["pcap-big-endian-nanoseconds"] = (pcap_header(magic=0xA1B23C4D, endian=">") +
                                        pcap_record(T0, READ, endian=">", fraction=999999999) +
                                        pcap_record(T0 + 10**15, REPLY, endian=">"))
    s["pcap-reply-years-late"] = pcap_header() + pcap_record(T0, READ) + pcap_record(T0 + 10**15, REPLY)
    mbap = h("00 01 00 00 00 06") + READ[:-2]
    answer = h("00 01 00 00 00 07") + REPLY[:-2]
    s["pcap-modbus-tcp-split"] = (pcap_header(link=1) + pcap_record(T0, tcp_packet(True, 49152, mbap[:5])) +
                                  pcap_record(T0 + 1, tcp_packet(True, 49152, mbap[5:])) +
                                  pcap_record(T0 + 2, tcp_packet(False, 49152, answer + answer[:3])) +
                                  pcap_record(T0 + 3, tcp_packet(True, 65535, h("00 02 00 00 FF FF 01 03"))))
    s["pcapng-rtu-directions"] = (shb() + idb() + epb(0, T0, READ, 2, b"sent") + epb(0, T0 + 5, REPLY, 1) +
                                  epb(0, T0 + 9, READ, 2) + epb(0, T0 + 11, EXCEPTION, 1, b"fault: corrupt"))
    s["pcapng-slave-side-tsresol"] = (shb() + idb(side=b"Modbus slave", tsresol=0x89) +
                                      epb(0, 1 << 40, READ, 1) + epb(0, (1 << 40) + 4096, REPLY, 2) +
                                      idb(tsresol=0x7F) + epb(1, 2**63, READ, 2))
    s["pcapng-big-endian-section"] = (shb() + idb() + epb(0, T0, READ, 2) +
                                      shb(">") + idb(endian=">") + epb(0, T0 + 1, REPLY, 1, endian=">"))
    s["pcapng-block-bad-length"] = shb()[:4] + struct.pack("<I", 29) + shb()[8:]
    s["pcapng-block-cut"] = (shb() + idb() + epb(0, T0, READ, 2))[:-7]
    s["pcapng-huge-section"] = shb()[:4] + struct.pack("<I", 0x7FFFFFFC) + shb()[8:]
    s["pcapng-huge-packet-cut"] = shb() + idb() + struct.pack("<II", 6, 0x10000000) + bytes(40)
    s["pcapng-bad-byte-order"] = shb()[:8] + struct.pack("<I", 0x11223344) + shb()[12:]
    s["pcapng-packet-of-no-interface"] = shb() + idb() + epb(5, T0, READ, 2)
    s["pcapng-interface-32768"] = shb() + idb() + epb(32768, T0, READ, 2)
    s["pcapng-option-overrun"] = shb() + idb()[:-8] + struct.pack("<HH", 3, 500) + idb()[-4:]
    s["pcapng-saved-beyond-block"] = shb() + idb() + epb(0, T0, READ, 2, saved=4000)
    s["pcapng-zero-length-packets"] = shb() + idb() + epb(0, T0, b"", 2) * 3 + epb(0, T0, READ, 2)
    # Interfaces up to 32,769: the last one's id times 65536 overflows an int.
    many = shb() + block(1, struct.pack("<HHI", 1, 0, 65535)) * 32769
    many += epb(32768, T0, tcp_packet(True, 65535, mbap), None) + epb(32768, T0 + 1, tcp_packet(False, 65535, answer))
    s["pcapng-32769-interfaces"] = many
    return s


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
