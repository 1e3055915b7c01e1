#!/usr/bin/env python3
"""A TCP proxy on the loopback that makes every byte take D milliseconds each way, like a network.

    bench/delay_proxy.py --target PORT --delay-ms D [--listen-port-file F] [--listen-port N]
                         [--no-connect-delay]

Listens on 127.0.0.1 (a free port unless --listen-port is given; with --listen-port-file the
chosen port is written there, aside and renamed, so a script polling for the file never reads half
of it) and forwards every connection it accepts to 127.0.0.1:PORT, each direction on its own.

Every chunk read at time t is written on at t + D, in order within its direction. The delay is a
latency, not a queue: chunks read one after another leave one after another D later, and a burst
of requests on one connection (pipelined, or HTTP/2 streams) takes one D, not one D each. So a
request and its reply cost 2D, as a round trip over a real network does, and a client that keeps
several requests in flight gains what it would gain there.

The kernel completes the TCP handshake before the proxy sees the connection, so a connection
would otherwise cost nothing to open. By default it costs what it costs on a network, one round
trip: the client's first bytes go on no earlier than 3D after the connection was accepted (the
client's connect would have returned at 2D, and its first bytes would reach the server D later).
--no-connect-delay leaves that out, for figures where only the round trips of requests count.

An end of stream (a half-close) is passed on after the same delay; when one side hangs up or
resets, both connections are closed. Bandwidth is not limited. Runs until SIGTERM or SIGINT.
Python's standard library only, so that the benchmarks need nothing more.
"""

import argparse
import asyncio
import os
import signal
import sys

CHUNK = 64 * 1024
# Chunks held per direction before the proxy stops reading from that side: the backpressure
# that keeps a fast sender from filling memory (64 MiB in flight at most).
HELD_CHUNKS = 1024


async def pump(reader, writer, delay, not_before):
    """Copies reader to writer, each chunk written `delay` seconds after it was read (and no earlier
    than `not_before` + `delay`), then passes on the end of stream."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue(HELD_CHUNKS)

    async def read_side():
        try:
            while True:
                chunk = await reader.read(CHUNK)
                await queue.put((max(loop.time(), not_before) + delay, chunk))
                if not chunk:
                    return
        except (ConnectionError, OSError):
            await queue.put((loop.time(), None))

    async def write_side():
        while True:
            due, chunk = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if chunk is None:  # the reading side failed: close at once
                return False
            if not chunk:
                if writer.can_write_eof():
                    writer.write_eof()
                    await writer.drain()
                return True
            writer.write(chunk)
            await writer.drain()

    reading = asyncio.ensure_future(read_side())
    try:
        return await write_side()
    finally:
        reading.cancel()
        await asyncio.gather(reading, return_exceptions=True)


# The connections being served, to end them when the proxy stops.
connections = set()


async def serve(client_reader, client_writer, target, delay, connect_delay):
    connections.add(asyncio.current_task())
    try:
        await forward(client_reader, client_writer, target, delay, connect_delay)
    except asyncio.CancelledError:
        pass  # the proxy is stopping; a connection task that ends cancelled is reported as an error
    finally:
        connections.discard(asyncio.current_task())


async def forward(client_reader, client_writer, target, delay, connect_delay):
    accepted = asyncio.get_running_loop().time()
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
    except OSError as error:
        print(f"delay_proxy: cannot connect to port {target}: {error}", file=sys.stderr)
        client_writer.close()
        return
    upstream = asyncio.ensure_future(
        pump(client_reader, server_writer, delay, accepted + (2 * delay if connect_delay else 0)))
    downstream = asyncio.ensure_future(pump(server_reader, client_writer, delay, accepted))
    try:
        pending = {upstream, downstream}
        while pending:
            done, pending = await asyncio.wait(pending, return_when=asyncio.FIRST_COMPLETED)
            # A half-close lets the other direction go on; a hang-up or reset ends both.
            if any(task.exception() or not task.result() for task in done):
                break
    except (ConnectionError, OSError):
        pass
    finally:
        for task in (upstream, downstream):
            task.cancel()
        await asyncio.gather(upstream, downstream, return_exceptions=True)
        for writer in (client_writer, server_writer):
            writer.close()


def write_port_file(path, port):
    partial = path + ".partial"
    with open(partial, "w") as out:
        out.write(f"{port}\n")
    os.replace(partial, path)


async def main():
    parser = argparse.ArgumentParser(
        description="A loopback TCP proxy that delays every chunk by D ms in each direction.")
    parser.add_argument("--target", type=int, required=True, help="the port on 127.0.0.1 to forward to")
    parser.add_argument("--delay-ms", type=float, required=True, help="the delay D of each direction")
    parser.add_argument("--listen-port", type=int, default=0, help="the port to listen on (0: a free one)")
    parser.add_argument("--listen-port-file", help="write the chosen port to this file")
    parser.add_argument("--no-connect-delay", action="store_true",
                        help="opening a connection costs no round trip")
    args = parser.parse_args()
    if args.delay_ms < 0:
        parser.error("--delay-ms cannot be negative")

    delay = args.delay_ms / 1000
    server = await asyncio.start_server(
        lambda r, w: serve(r, w, args.target, delay, not args.no_connect_delay), "127.0.0.1", args.listen_port)
    port = server.sockets[0].getsockname()[1]
    if args.listen_port_file:
        write_port_file(args.listen_port_file, port)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    await stop.wait()
    server.close()
    for task in list(connections):
        task.cancel()
    await asyncio.gather(*connections, return_exceptions=True)


if __name__ == "__main__":
    asyncio.run(main())
