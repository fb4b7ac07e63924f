#!/usr/bin/env python3
"""Counts the exchanges of a packet capture, connection by connection.

    giopcount.py CAPTURE.pcap

Reads a capture written by `tcpdump -i lo -w FILE` (IPv4 over loopback,
Ethernet or Linux cooked framing), puts each TCP connection that opened
during the capture (its SYN was captured) back together in each direction,
and splits the bytes into GIOP messages (12-byte header: "GIOP", version,
flags with the byte order, message type, body size). Prints one line per
connection in the order they opened, with the messages each side sent, and
a total of the requests, LocateRequests and non-GIOP exchanges (a port
listener's: the client's kind, the reference and name in reply) that the
opening side sent. Connections open before the capture started, and those
opened and closed without a byte (the management server's port checks of
its servers), are left out.
"""
import struct
import sys

TYPES = ["Request", "Reply", "CancelRequest", "LocateRequest", "LocateReply", "CloseConnection", "MessageError",
         "Fragment"]


def packets(path):
    with open(path, "rb") as f:
        data = f.read()
    magic = data[:4]
    endian = {b"\xd4\xc3\xb2\xa1": "<", b"\xa1\xb2\xc3\xd4": ">", b"\x4d\x3c\xb2\xa1": "<",
              b"\xa1\xb2\x3c\x4d": ">"}.get(magic)
    if not endian:
        sys.exit(f"giopcount: {path} is not a pcap file")
    linktype = struct.unpack(endian + "I", data[20:24])[0]
    offset = 24
    while offset + 16 <= len(data):
        _, _, caplen, _ = struct.unpack(endian + "IIII", data[offset:offset + 16])
        frame = data[offset + 16:offset + 16 + caplen]
        offset += 16 + caplen
        if linktype == 1:  # Ethernet
            if frame[12:14] != b"\x08\x00":
                continue
            ip = frame[14:]
        elif linktype == 113:  # Linux cooked
            if frame[14:16] != b"\x08\x00":
                continue
            ip = frame[16:]
        elif linktype == 276:  # Linux cooked v2
            if frame[0:2] != b"\x08\x00":
                continue
            ip = frame[20:]
        elif linktype == 0:  # BSD loopback
            ip = frame[4:]
        else:
            sys.exit(f"giopcount: link type {linktype} not read")
        if len(ip) < 20 or ip[0] >> 4 != 4 or ip[9] != 6:
            continue
        ihl = (ip[0] & 15) * 4
        total = struct.unpack(">H", ip[2:4])[0]
        tcp = ip[ihl:total]
        src = ".".join(map(str, ip[12:16]))
        dst = ".".join(map(str, ip[16:20]))
        sport, dport, seq = struct.unpack(">HHI", tcp[:8])
        flags = tcp[13]
        payload = tcp[(tcp[12] >> 4) * 4:]
        yield (src, sport), (dst, dport), seq, flags, payload


def operation(message, little):
    """The operation of a GIOP 1.2 Request addressed by object key, else "?"."""
    u32 = lambda at: struct.unpack("<I" if little else ">I", message[at:at + 4])[0]
    try:
        if message[4:6] != b"\x01\x02" or struct.unpack("<H" if little else ">H", message[20:22])[0] != 0:
            return "?"
        at = 28 + u32(24)  # after the object key
        at = (at + 3) & ~3
        return message[at + 4:at + 4 + u32(at) - 1].decode("ascii", "replace")
    except (struct.error, IndexError):
        return "?"


def giop_messages(stream):
    """The GIOP messages in `stream` (a Request with its operation), or None
    when it is not GIOP."""
    out, i = [], 0
    while i + 12 <= len(stream):
        if stream[i:i + 4] != b"GIOP":
            return None if i == 0 else out + ["(garbage)"]
        little = stream[i + 6] & 1
        size = struct.unpack("<I" if little else ">I", stream[i + 8:i + 12])[0]
        kind = stream[i + 7]
        name = TYPES[kind] if kind < len(TYPES) else f"type{kind}"
        if name == "Request":
            name += f" {operation(stream[i:i + 12 + size], little)}"
        out.append(name)
        i += 12 + size
    return out if stream and i >= len(stream) else (out or None)


def main(path):
    opened, segments = [], {}
    for src, dst, seq, flags, payload in packets(path):
        syn, ack = flags & 2, flags & 16
        if syn and not ack:
            opened.append((src, dst))
        if payload:
            segments.setdefault((src, dst), {})[seq] = payload
    def joined(a, b):
        parts = segments.get((a, b), {})
        return b"".join(parts[s] for s in sorted(parts))  # loopback: no wrap in a short capture
    totals = {"Request": 0, "LocateRequest": 0, "other": 0}
    empty, n = 0, 0
    for client, server in opened:
        sent, answered = joined(client, server), joined(server, client)
        if not sent and not answered:
            empty += 1  # connected and closed: a port check (the management server's pings)
            continue
        n += 1
        asked = giop_messages(sent)
        replies = giop_messages(answered)
        if asked is None:
            if sent:
                totals["other"] += 1
            what = f"non-GIOP: {len(sent)} bytes sent ({sent[:16]!r}), {len(answered)} bytes back"
        else:
            for m in asked:
                if m.split()[0] in totals:
                    totals[m.split()[0]] += 1
            what = f"sent {', '.join(asked) or 'nothing'}; back {', '.join(replies or []) or 'nothing'}"
        print(f"connection {n}: {client[0]}:{client[1]} -> {server[0]}:{server[1]}: {what}")
    print(f"requests={totals['Request']} locate_requests={totals['LocateRequest']} "
          f"other_exchanges={totals['other']} connections={n} (and {empty} opened and closed without a byte)")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
