"""A VPN's tunnel in miniature, as a VPN's daemon in user space keeps one: a tun device whose packets go,
each in a UDP datagram, to the relay at the other end, which writes them to its own tun device. Prints
"ready" once the device is there; each line on standard input is answered with the datagrams' payload
bytes and their number, sent and received: "SENT_BYTES SENT_DATAGRAMS RECEIVED_BYTES RECEIVED_DATAGRAMS".
It ends when standard input does.

    tunrelay.py DEVICE LOCAL_ADDRESS REMOTE_ADDRESS PORT"""

import fcntl
import os
import select
import socket
import struct
import sys

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000


def main():
    device, local, remote, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH", device.encode(), IFF_TUN | IFF_NO_PI))
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((local, port))
    udp.connect((remote, port))
    sent = [0, 0]
    received = [0, 0]
    print("ready", flush=True)
    while True:
        readable, _, _ = select.select([tun, udp, sys.stdin], [], [])
        if tun in readable:
            packet = os.read(tun, 65536)
            udp.send(packet)
            sent[0] += len(packet)
            sent[1] += 1
        if udp in readable:
            try:
                packet = udp.recv(65536)
            except ConnectionRefusedError:
                # The other end not there yet: what it would have carried is dropped, as on a real link.
                continue
            os.write(tun, packet)
            received[0] += len(packet)
            received[1] += 1
        if sys.stdin in readable:
            if not sys.stdin.readline():
                return
            print(sent[0], sent[1], received[0], received[1], flush=True)


main()
