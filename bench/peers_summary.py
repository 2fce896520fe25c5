#!/usr/bin/env python3
"""Ratios of the benchmarks bench/peers.sh ran: own speed over the peer's (above 1: own
faster), the median of the three repetitions' ratios (repetition i of one side with
repetition i of the other) and their range.

The Google Benchmark rates (items_per_second and the rate counters) are of CPU time; beside
them stands the same ratio by wall time (the rate scaled by cpu_time / real_time of its
repetition), which also counts the time spent waiting for the disk's syncs. The object
layer's milliseconds, the whole write and the conversion are measured by the clock on the
wall alone (the whole write also gives CPU time).

    peers_summary.py <out folder of peers.sh>
"""
import json
import os
import re
import statistics
import sys


def load(folder, name):
    path = os.path.join(folder, name + ".json")
    if not os.path.exists(path):
        return {}
    runs = {}
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type") == "iteration":
                runs.setdefault(b["run_name"], []).append(b)
    return runs


def summary(ratios):
    return f"{statistics.median(ratios):6.2f} [{min(ratios):.2f}, {max(ratios):.2f}]"


def wall_rate(run, key):
    """The CPU-time rate of one repetition as a rate by wall time."""
    cpu, real = run.get("cpu_time"), run.get("real_time")
    return run[key] * cpu / real if cpu and real else None


def show(label, own, peer, key, lower_is_faster=False):
    """Wall-clock milliseconds when lower_is_faster, else CPU-time rates (with their wall ratio)."""
    ratios, walls = [], []
    for a, b in zip(own or [], peer or []):
        x, y = a.get(key), b.get(key)
        if not (x and y):
            continue
        ratios.append(y / x if lower_is_faster else x / y)
        if not lower_is_faster:
            wx, wy = wall_rate(a, key), wall_rate(b, key)
            if wx and wy:
                walls.append(wx / wy)
    if not ratios:
        return
    if lower_is_faster:
        print(f"  {label:44s} wall {summary(ratios)}")
    elif walls:
        print(f"  {label:44s} CPU {summary(ratios)}  wall {summary(walls)}")
    else:
        print(f"  {label:44s} CPU {summary(ratios)}")


def main(folder):
    for name, title in [("records", "record layer / SQLite"), ("tables", "tables / SQLite"),
                        ("iter4", "object-layer walks, 10^4 points / SQLite"),
                        ("iter5", "object-layer walks, 10^5 points / SQLite")]:
        runs = load(folder, name)
        if not runs:
            continue
        print(title)
        for n in sorted(runs):
            if n.startswith("KS7_"):
                show(n[4:], runs[n], runs.get("SQLite_" + n[4:]), "items_per_second")
    runs = load(folder, "quadtree")
    if runs:
        print("quad tree / GEOS STRtree (windows: /0 points, /1 rectangles)")
        for n in sorted(runs):
            if n.startswith("BM_QuadTreeWindow"):
                show(n[3:], runs[n], runs.get(n.replace("BM_QuadTreeWindow", "BM_GeosWindow")), "qps")
            elif n.startswith("BM_QuadTreeBulk"):
                peer = re.sub(r"BM_QuadTreeBulk(Insert|Build)", "BM_GeosBulkInsert", n)
                show(n[3:], runs[n], runs.get(peer), "items/s")
    runs = load(folder, "geodesic")
    if runs:
        print("geodesic inverse / GeographicLib's Geodesic::Inverse, 10^5 WGS84 pairs")
        show("GeodesicInverse", runs.get("BM_GeodesicInverse"), runs.get("BM_GeographicLibInverse"),
             "items_per_second")
    runs = load(folder, "points")
    if runs:
        print("object layer / SQLite, 10^4 points (the peer's time over the own)")
        show("commit", runs.get("BM_OdbCommitAndReload/iterations:3"),
             runs.get("BM_SqliteInsertAndSelect/iterations:3"), "commit_ms", True)
        show("commit, SQLite with the four keys", runs.get("BM_OdbCommitAndReload/iterations:3"),
             runs.get("BM_SqliteKeyedInsertAndSelect/iterations:3"), "commit_ms", True)
        show("reload by key", runs.get("BM_OdbCommitAndReload/iterations:3"),
             runs.get("BM_SqliteInsertAndSelect/iterations:3"), "reload_ms", True)
        show("update of every point", runs.get("BM_OdbUpdateAll/iterations:3"),
             runs.get("BM_SqliteUpdateAll/iterations:3"), "update_ms", True)
        show("update of every point, SQLite's time indexed", runs.get("BM_OdbUpdateAll/iterations:3"),
             runs.get("BM_SqliteIndexedUpdateAll/iterations:3"), "update_ms", True)
        show("update, SQLite's time under two indexes", runs.get("BM_OdbUpdateAll/iterations:3"),
             runs.get("BM_SqliteKeyedUpdateAll/iterations:3"), "update_ms", True)
    whole = os.path.join(folder, "whole.txt")
    if os.path.exists(whole):
        print("whole write of a positioned job / SQLite with an R*Tree")
        with open(whole) as f:
            for line in f:
                print("  " + line.rstrip())
    conv = os.path.join(folder, "conv.txt")
    if os.path.exists(conv):
        with open(conv) as f:
            lines = re.sub(r"\x1b\[[0-9;]*m", "", f.read()).splitlines()
        starts = [i for i, line in enumerate(lines) if line.startswith("program")]
        if starts:
            print("conversion / ogr2ogr")
            for line in lines[starts[-1]:]:
                print("  " + line)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: peers_summary.py <out folder of peers.sh>")
    main(sys.argv[1])
