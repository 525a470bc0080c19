"""`make soak`: orders and pushes for a long time, with the resident memory sampled as it goes.

One CoreSDK after a DMA login places orders at a steady rate against the simulator (benchmark
mode: fixed replies) while the simulator pushes order reports at a steady rate to its on_order
callback. The resident set size of this process is sampled every --sample seconds. At the end:
every order succeeded, every push reached the callback in order, no waiting call is left in the
connector's registry (when the test hooks are built in), and the memory did not grow after the
warm-up beyond --tolerance-mb.

Usage: soak.py [--minutes 30] [--sample 60] [--orders-per-second 100] [--pushes-per-second 200]
Exit status 0 when every check holds, 1 otherwise.
"""
from __future__ import annotations

import argparse
import os
import shutil
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from simproc import SimProcess, ok_status, order_wire  # noqa: E402

MODULE_DIR = Path(os.environ.get("ZELVO_MODULE_DIR", Path(__file__).resolve().parent.parent / "build" / "python"))
BUILD_DIR = MODULE_DIR.parent
PUSH_CHUNK = 1000


def rss_mb() -> float:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--minutes", type=float, default=30.0)
    ap.add_argument("--sample", type=float, default=60.0, help="seconds between memory samples")
    ap.add_argument("--warmup", type=float, default=None, help="seconds before the memory baseline "
                    "(default: one sample interval)")
    ap.add_argument("--orders-per-second", type=float, default=100.0)
    ap.add_argument("--pushes-per-second", type=float, default=200.0)
    ap.add_argument("--tolerance-mb", type=float, default=8.0)
    args = ap.parse_args()
    warmup = args.sample if args.warmup is None else args.warmup

    import _zelvo_qiv as zelvo

    work = BUILD_DIR / "soak-run"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    os.chdir(work)
    Path("dma_setting.json").write_text("{}\n")

    failures: list[str] = []
    with SimProcess(BUILD_DIR / "gateway_sim_pki") as sim:
        sdk = zelvo.CoreSDK(sim.url)
        login = sdk.dma_login("A123456789", "soak-password")
        if not login.is_success:
            print(f"soak: login failed: {login.message}", file=sys.stderr)
            return 1
        account = login.data[0]
        stock = sdk.stock
        order = zelvo.Order(zelvo.BSAction.Buy, "2330", 1000, zelvo.MarketType.Common, zelvo.PriceType.Limit,
                            zelvo.TimeInForce.ROD, zelvo.OrderType.Stock, "500")
        sim.control("set_fast_replies", bodies={"SetXBFTXOrd": {"TAStatus": ok_status(), "XBFTXORD": order_wire()}})

        # Pushes: chunks of PUSH_CHUNK paced pushes, numbered afresh per chunk.
        received = [0]
        out_of_order = [0]
        expected = [0]

        def on_order(err, res):
            if res is None or int(res.seq_no) != expected[0] % PUSH_CHUNK:
                out_of_order[0] += 1
            expected[0] += 1
            received[0] += 1

        sdk.set_on_order(on_order)
        stop = threading.Event()
        pushed = [0]
        interval = 1.0 / args.pushes_per_second if args.pushes_per_second > 0 else 0

        def pusher() -> None:
            while not stop.is_set() and interval > 0:
                body = order_wire(seq="{seq}")
                result = sim.control("push_stream", kind="order", body=body, count=PUSH_CHUNK, interval=interval)
                pushed[0] += result["sent"]

        push_thread = threading.Thread(target=pusher, name="soak-pusher", daemon=True)
        push_thread.start()

        start = time.monotonic()
        end = start + args.minutes * 60
        next_sample = start
        baseline = None
        samples: list[tuple[float, float]] = []
        orders = failed = 0
        order_interval = 1.0 / args.orders_per_second
        next_order = start
        print(f"soak: {args.minutes:g} min, {args.orders_per_second:g} orders/s, {args.pushes_per_second:g} pushes/s",
              flush=True)
        while True:
            now = time.monotonic()
            if now >= next_sample or now >= end:
                rss = rss_mb()
                samples.append((now - start, rss))
                if baseline is None and now - start >= warmup:
                    baseline = rss
                print(f"  t={now - start:7.1f} s  rss {rss:7.1f} MB  orders {orders}  pushes {received[0]}",
                      flush=True)
                next_sample += args.sample
            if now >= end:
                break
            if now < next_order:
                time.sleep(min(next_order, next_sample) - now)
                continue
            next_order += order_interval
            result = stock.place_order(account, order)
            orders += 1
            if not result.is_success:
                failed += 1

        stop.set()
        push_thread.join(120)
        deadline = time.monotonic() + 30
        while received[0] < pushed[0] and time.monotonic() < deadline:
            time.sleep(0.05)
        sdk.set_on_order(None)

        hooks = getattr(zelvo, "_testing", None)
        waiting = hooks.waiting_calls(sdk) if hooks is not None and hasattr(hooks, "waiting_calls") else None
        sdk.logout()

    log_bytes = sum(f.stat().st_size for f in (work / "log").glob("*") if f.is_file())
    shutil.rmtree(work / "log", ignore_errors=True)
    if failed:
        failures.append(f"{failed} of {orders} orders failed")
    if received[0] != pushed[0]:
        failures.append(f"{pushed[0] - received[0]} of {pushed[0]} pushes never reached on_order")
    if out_of_order[0]:
        failures.append(f"{out_of_order[0]} pushes out of order")
    if waiting:
        failures.append(f"{waiting} waiting calls left in the registry")
    last = samples[-1][1]
    if baseline is not None and last - baseline > args.tolerance_mb:
        failures.append(f"resident memory grew by {last - baseline:.1f} MB after the warm-up "
                        f"(from {baseline:.1f} MB to {last:.1f} MB)")
    print(f"soak: {orders} orders, {received[0]} pushes, rss {samples[0][1]:.1f} MB at start, "
          f"{baseline if baseline is not None else float('nan'):.1f} MB after warm-up, {last:.1f} MB at the end, "
          f"waiting calls {'unknown' if waiting is None else waiting}, {log_bytes / 1e6:.0f} MB of logs written")
    for failure in failures:
        print(f"soak: FAILED: {failure}")
    if not failures:
        print("soak: passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
