"""`make bench`, Python part: the SDK from Python beside the native floor and a pure-Python peer.

One gateway simulator on loopback (plain ws, a child process, benchmark mode: fixed replies at
once and ready-made pushes, see tests/gateway_sim/bench.py) serves every client:

- floor: bench/raw_floor, a bare native WebSocket client sending the SDK's own unsigned
  place-order frame and reading the reply;
- peer: bench/peer.py, websockets + json (+ cryptography for signing), unsigned and signed;
- the SDK: Stock.place_order after a DMA login (unsigned requests) and after a certificate login
  (signed requests);
- one RSA-SHA1 signature alone (cryptography), for reference;
- push -> on_order callback latency, paced pushes, timestamps on CLOCK_MONOTONIC in both
  processes;
- throughput: pushes flat out to a callback that only keeps what it is given, none lost, in order.

Round trips run interleaved in rounds so that drift of the machine touches every client alike.
Ends with `ratios: unsigned/floor=A unsigned/peer=B signed/peer=C push/floor=D` (p50 over p50).
Options: --orders N (default 5000), --pushes N (5000), --throughput N (100000), --rounds R (5).
"""
from __future__ import annotations

import argparse
import gc
import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import peer  # noqa: E402
from simproc import SimProcess, ok_status, order_wire  # noqa: E402

MODULE_DIR = Path(os.environ.get("ZELVO_MODULE_DIR", Path(__file__).resolve().parent.parent / "build" / "python"))
BUILD_DIR = MODULE_DIR.parent
RAW_FLOOR = BUILD_DIR / "bench" / "raw_floor"
PKI_DIR = BUILD_DIR / "gateway_sim_pki"
DMA_USER = ("A123456789", "dma-password")


def pct(samples: list[float], q: float) -> float:
    s = sorted(samples)
    return s[min(len(s) - 1, int(q * len(s)))]


def line(name: str, samples: list[float], unit: str = "us") -> dict:
    p50, p99 = pct(samples, 0.50), pct(samples, 0.99)
    print(f"  {name:<34} p50 {p50:9.1f} {unit}  p99 {p99:9.1f} {unit}  (n={len(samples)})", flush=True)
    return {"p50": p50, "p99": p99, "n": len(samples)}


def floor_round_trips(url: str, params: str, count: int, warmup: int) -> list[float]:
    out = subprocess.run([str(RAW_FLOOR), url, "SetXBFTXOrd", "ICPXBF", params, str(count), str(warmup),
                          "--samples"], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)["samples"]


class SdkClient:
    """One CoreSDK, logged in, placing one fixed order."""

    def __init__(self, zelvo, url: str, order):
        self.sdk = zelvo.CoreSDK(url)
        self.order = order
        self.stock = None
        self.account = None

    def logged_in(self, result) -> "SdkClient":
        if not result.is_success:
            raise RuntimeError(f"login failed: {result.message}")
        self.account = result.data[0]
        self.stock = self.sdk.stock
        return self

    def place(self):
        result = self.stock.place_order(self.account, self.order)
        if not result.is_success:
            raise RuntimeError(f"place_order failed: {result.message}")
        return result

    def round_trips(self, count: int, warmup: int = 0) -> list[float]:
        place_order, account, order = self.stock.place_order, self.account, self.order
        samples = []
        clock = time.perf_counter_ns
        for i in range(warmup + count):
            start = clock()
            result = place_order(account, order)
            elapsed = clock() - start
            if not result.is_success:
                raise RuntimeError(f"place_order failed: {result.message}")
            if i >= warmup:
                samples.append(elapsed / 1000.0)
        return samples


def last_frame_params(sim: SimProcess) -> dict:
    frames = sim.control("frames")
    placed = [f for f in frames if f["header"] and f["header"].get("_oprn") == "SetXBFTXOrd"]
    if not placed:
        raise RuntimeError("the simulator saw no order frame")
    frame = placed[-1]
    if frame["warnings"] or frame["error"]:
        raise RuntimeError(f"the order frame was not clean: {frame['warnings']} {frame['error']}")
    if frame["signature"] is not None and not frame["signature"]["ok"]:
        raise RuntimeError(f"the order signature failed: {frame['signature']}")
    return frame["params"]


def interleaved(rounds: int, clients: dict, count: int) -> dict:
    per_round = max(1, count // rounds)
    samples = {name: [] for name in clients}
    for _ in range(rounds):
        for name, run in clients.items():
            samples[name] += run(per_round)
        gc.collect()
    return samples


def push_latency(sim: SimProcess, client: SdkClient, count: int, warmup: int, interval: float) -> list[float]:
    received: list[tuple[int, str]] = []
    clock, append = time.monotonic_ns, received.append

    def on_order(err, res):
        append((clock(), res.seq_no))

    client.sdk.set_on_order(on_order)
    body = order_wire(seq="{seq}")
    stream = sim.control("push_stream", kind="order", body=body, count=warmup + count, interval=interval)
    deadline = time.monotonic() + 60
    while len(received) < warmup + count and time.monotonic() < deadline:
        time.sleep(0.01)
    client.sdk.set_on_order(None)
    if len(received) != warmup + count:
        raise RuntimeError(f"push latency: {len(received)} of {warmup + count} pushes reached on_order")
    sent = stream["times"]
    latencies = []
    for i, (t, seq) in enumerate(received):
        if int(seq) != i:
            raise RuntimeError(f"push {i} arrived as {seq}: lost or out of order")
        if i >= warmup:
            latencies.append((t - sent[i]) / 1000.0)
    return latencies


def throughput(sim: SimProcess, client: SdkClient, count: int) -> tuple[float, float]:
    got: list = []
    client.sdk.set_on_order(lambda err, res, append=got.append: append(res))
    body = order_wire(seq="{seq}")
    stream = sim.control("push_stream", kind="order", body=body, count=count, interval=0)
    deadline = time.monotonic() + 300
    while len(got) < count and time.monotonic() < deadline:
        time.sleep(0.002)
    end = time.monotonic_ns()
    client.sdk.set_on_order(None)
    if len(got) != count:
        raise RuntimeError(f"throughput: {len(got)} of {count} pushes reached the callback")
    for i, res in enumerate(got):
        if int(res.seq_no) != i:
            raise RuntimeError(f"throughput: push {i} arrived as {res.seq_no}: lost or out of order")
    seconds = (end - stream["start_ns"]) / 1e9
    sender_seconds = (stream["end_ns"] - stream["start_ns"]) / 1e9
    return count / seconds, count / sender_seconds


def sign_cost(key, text: str, count: int = 2000) -> list[float]:
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import padding
    data = text.encode()
    samples = []
    for _ in range(count):
        start = time.perf_counter_ns()
        key.sign(data, padding.PKCS1v15(), hashes.SHA1())
        samples.append((time.perf_counter_ns() - start) / 1000.0)
    return samples


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--orders", type=int, default=5000)
    ap.add_argument("--warmup", type=int, default=500)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--pushes", type=int, default=5000)
    ap.add_argument("--push-interval", type=float, default=0.0005, help="seconds between paced pushes")
    ap.add_argument("--throughput", type=int, default=100000)
    args = ap.parse_args()

    if not RAW_FLOOR.exists():
        print(f"bench/run.py: {RAW_FLOOR} is missing; run `make bench`", file=sys.stderr)
        return 1
    try:
        import _zelvo_qiv as zelvo
    except ImportError as e:
        print(f"bench/run.py: cannot import _zelvo_qiv ({e})", file=sys.stderr)
        return 1
    has_sdk = hasattr(zelvo, "CoreSDK")

    # Logs and ./dma_setting.json go to a scratch directory, never into the source tree.
    work = BUILD_DIR / "bench-run"
    work.mkdir(parents=True, exist_ok=True)
    os.chdir(work)
    Path("dma_setting.json").write_text("{}\n")

    results: dict = {}
    with SimProcess(PKI_DIR) as sim:
        reply = {"TAStatus": ok_status(), "XBFTXORD": order_wire()}
        user = sim.user("user")
        key, serial = peer.load_key(user["path"], user["password"])
        order = None
        dma = signed = None
        if has_sdk:
            order = zelvo.Order(zelvo.BSAction.Buy, "2330", 1000, zelvo.MarketType.Common, zelvo.PriceType.Limit,
                                zelvo.TimeInForce.ROD, zelvo.OrderType.Stock, "500")
            # Strict mode first: one order of each kind through the full simulator, so the frames
            # the floor and the peer send are the SDK's own and are known to be clean.
            sim.control("set_reply", oprn="SetXBFTXOrd", body=reply)
            dma = SdkClient(zelvo, sim.url, order)
            dma.logged_in(dma.sdk.dma_login(*DMA_USER)).place()
            unsigned_params = last_frame_params(sim)
            signed = SdkClient(zelvo, sim.url, order)
            signed.logged_in(signed.sdk.login(user["personal_id"], "any-password", user["path"],
                                              user["password"])).place()
            signed_params = last_frame_params(sim)
            if "_sign" not in signed_params:
                raise RuntimeError("the certificate login's order went unsigned")
        else:
            unsigned_params = {"clerk": "32801", "comp": "6460", "date": order_wire()["date"], "domn": "1",
                               "lino": "0", "losh": "1", "sbdm": "0", "sess": "0", "sett": "9801234",
                               "symb": "2330", "txcn": "0", "txpr": "500", "txpt": "0", "txsh": 1000,
                               "txtr": "0", "_oxtp": "0"}
            signed_params = dict(unsigned_params, clerk="32800")
        sim.control("set_fast_replies", bodies={"SetXBFTXOrd": reply})
        sim.control("clear")
        unsigned_text = peer.compact(unsigned_params)

        n, w, r = args.orders, args.warmup, args.rounds
        print(f"order round trip, ws on loopback, {n} orders per client after {w} warm-up, {r} rounds",
              flush=True)
        clients = {
            "floor": lambda k: floor_round_trips(sim.url, unsigned_text, k, 20),
            "peer unsigned": lambda k: peer.round_trips(sim.url, unsigned_params, k, 20),
        }
        if has_sdk:
            clients["sdk unsigned"] = dma.round_trips
            dma.round_trips(w, 0)
        floor_round_trips(sim.url, unsigned_text, w, 0)
        peer.round_trips(sim.url, unsigned_params, w, 0)
        samples = interleaved(r, clients, n)
        results["floor"] = line("floor (native, unsigned)", samples["floor"])
        results["peer_unsigned"] = line("peer (Python, unsigned)", samples["peer unsigned"])
        if has_sdk:
            results["sdk_unsigned"] = line("Stock.place_order (DMA login)", samples["sdk unsigned"])

        clients = {"peer signed": lambda k: peer.round_trips(sim.url, signed_params, k, 20, key, serial)}
        if has_sdk:
            clients["sdk signed"] = signed.round_trips
            signed.round_trips(w, 0)
        peer.round_trips(sim.url, signed_params, w, 0, key, serial)
        samples = interleaved(r, clients, n)
        results["peer_signed"] = line("peer (Python, signed)", samples["peer signed"])
        if has_sdk:
            results["sdk_signed"] = line("Stock.place_order (cert login)", samples["sdk signed"])
        text = ",".join(v if isinstance(v, str) else peer.compact(v)
                        for _, v in sorted((k, v) for k, v in signed_params.items() if k not in peer.SIGNATURE_KEYS))
        results["sign"] = line("one RSA-SHA1 signature (Python)", sign_cost(key, text))

        if has_sdk:
            # Only the client under test stays connected: pushes go to every open connection.
            dma.sdk.logout()
            del dma
            print(f"push -> on_order callback, {args.pushes} pushes {args.push_interval * 1e6:.0f} us apart",
                  flush=True)
            results["push"] = line("push -> on_order", push_latency(sim, signed, args.pushes, 500,
                                                                       args.push_interval))
            rate, sender_rate = throughput(sim, signed, args.throughput)
            results["throughput"] = rate
            print(f"throughput, {args.throughput} pushes to a callback that keeps them: {rate:,.0f} pushes/s, "
                  f"none lost, in order (the simulator wrote {sender_rate:,.0f}/s)", flush=True)
            signed.sdk.logout()
    fl, pu, ps = results["floor"]["p50"], results["peer_unsigned"]["p50"], results["peer_signed"]["p50"]
    if has_sdk:
        su, ss, pp = results["sdk_unsigned"]["p50"], results["sdk_signed"]["p50"], results["push"]["p50"]
        print(f"ratios: unsigned/floor={su / fl:.2f} unsigned/peer={su / pu:.2f} signed/peer={ss / ps:.2f} "
              f"push/floor={pp / fl:.2f}")
        print("targets: unsigned/floor<=1.5 unsigned/peer<=0.8 signed/peer<=1.0 push/floor<=1.5")
    else:
        print("ratios: not measured: this build of _zelvo_qiv has no CoreSDK yet")
    return 0


if __name__ == "__main__":
    sys.exit(main())
