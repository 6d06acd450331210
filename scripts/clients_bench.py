"""The decode command serving many Beast clients: real-time factor and CPU
time against the number of clients, at the command's defaults.

One scene (10 s, 60 aircraft, 12 MS/s unless told otherwise) is written
into the decoder's standard input as fast as it takes it, with N clients on
127.0.0.1 reading everything (one thread here reads them all with select,
so that the readers cost the decoder nothing). Each count runs --runs
times, the fastest counts; the real-time factor is seconds of signal per
second of wall time from the first byte written to the exit, user and sys
the decoder's own CPU time (wait4). Every client must get every byte.

Usage: clients_bench.py TREVANIX WORKDIR [--clients 1,9,61,64] [--runs 3]
       [--rate 12] [--seconds 10] [--aircraft 60]"""

import argparse
import os
import re
import selectors
import socket
import subprocess
import sys
import threading
import time


def render(trevanix, path, args):
    if not os.path.exists(path):
        subprocess.run([trevanix, "synth", "--rate", str(args.rate), "--seconds", str(args.seconds), "--aircraft",
                        str(args.aircraft), "--seed", "11", "-o", path + ".partial"], check=True,
                       stderr=subprocess.DEVNULL)
        os.rename(path + ".partial", path)


def read_all(socks, got):
    sel = selectors.DefaultSelector()
    for i, s in enumerate(socks):
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ, i)
    open_count = len(socks)
    while open_count:
        for key, _ in sel.select(timeout=30):
            data = key.fileobj.recv(1 << 20)
            if data:
                got[key.data] += len(data)
            else:
                sel.unregister(key.fileobj)
                key.fileobj.close()
                open_count -= 1


def one_run(trevanix, samples, args, clients):
    p = subprocess.Popen([trevanix, "decode", "--rate", str(args.rate), "--format", "none", "--beast-listen",
                          "127.0.0.1:0", "--beast-heartbeat", "0", "-"],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    port = int(re.search(rb"serving Beast on 127\.0\.0\.1:(\d+)", p.stderr.readline()).group(1))
    socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(clients)]
    got = [0] * clients
    reader = threading.Thread(target=read_all, args=(socks, got), daemon=True)
    reader.start()
    time.sleep(0.3)  # every client accepted before the first block
    err = {}
    threading.Thread(target=lambda: err.setdefault("text", p.stderr.read()), daemon=True).start()
    with open(samples, "rb") as f:
        data = f.read()
    start = time.monotonic()
    p.stdin.write(data)
    p.stdin.close()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    reader.join(timeout=60)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("decode failed: %r" % err.get("text"))
    if len(set(got)) != 1 or got[0] == 0:
        raise SystemExit("clients got different streams: %s" % got)
    return args.seconds / wall, usage.ru_utime, usage.ru_stime, got[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("trevanix")
    ap.add_argument("workdir")
    ap.add_argument("--clients", default="1,9,61,64")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--rate", type=int, default=12)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--aircraft", type=int, default=60)
    args = ap.parse_args()
    os.makedirs(args.workdir, exist_ok=True)
    samples = os.path.join(args.workdir, "clients-%d-%g-%d.u16" % (args.rate, args.seconds, args.aircraft))
    render(args.trevanix, samples, args)
    print("| clients | real time | user | sys | bytes per client |")
    print("|---|---|---|---|---|")
    for n in [int(c) for c in args.clients.split(",")]:
        runs = [one_run(args.trevanix, samples, args, n) for _ in range(args.runs)]
        speed, user, system, size = max(runs, key=lambda r: r[0])
        print("| %d | %.1fx | %.2f s | %.2f s | %d |" % (n, speed, user, system, size), flush=True)


if __name__ == "__main__":
    main()
