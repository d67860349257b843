"""Moves a number of bytes each way over one TCP connection and ends once both ends have closed it.

    bytemover.py serve ADDRESS PORT RECEIVE SEND     (prints "listening" once it listens)
    bytemover.py send ADDRESS PORT SEND RECEIVE"""

import socket
import sys


def move(connection, send, receive):
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    block = b"q" * 65536
    left = send
    while left > 0:
        left -= connection.send(block[:min(left, len(block))])
    got = 0
    while got < receive:
        chunk = connection.recv(min(65536, receive - got))
        if not chunk:
            raise SystemExit("the peer closed after %d of %d bytes" % (got, receive))
        got += len(chunk)
    connection.shutdown(socket.SHUT_WR)
    # The peer's end of the stream: both sides' closing segments have gone before this one returns.
    if connection.recv(1):
        raise SystemExit("more bytes than agreed")
    connection.close()


def main():
    mode, address, port, first, second = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), \
        int(sys.argv[5])
    if mode == "serve":
        listener = socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((address, port))
        listener.listen(1)
        print("listening", flush=True)
        connection, _ = listener.accept()
        listener.close()
        # The server receives first: the sender's bytes one way, then its own back.
        got = 0
        while got < first:
            chunk = connection.recv(min(65536, first - got))
            if not chunk:
                raise SystemExit("the sender closed early")
            got += len(chunk)
        move(connection, second, 0)
    else:
        connection = socket.create_connection((address, port))
        move(connection, first, second)


main()
