#!/usr/bin/env python3
"""Drafting aid for docs/SCHEMES.md: runs every registered scheme through progsim with --params-used and prints,
per scheme, the user parameters it asks for beyond the algorithm's own (those a scheme-1 job asks), with the
job's verdict.  Usage: scripts/scheme-params.py [PROGSIM] [--ops LIST] [NUMBER ...]"""
import json, os, re, subprocess, sys, tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
args = sys.argv[1:]
progsim = os.path.join(root, "build/native/progsim")
if args and not args[0].isdigit() and not args[0].startswith("--"):
    progsim = args.pop(0)
ops = "powerup"
if args and args[0] == "--ops":
    ops = args[1]
    args = args[2:]
catalogue = open(os.path.join(root, "tests/bbm_catalogue_test.cpp")).read()
schemes = [(int(n), name, src) for n, name, src in re.findall(r'\{(\d+), \{"([^"]*)", "([^"]*)"\}\}', catalogue)]
wanted = {int(a) for a in args}


def run(number, extra=()):
    with tempfile.NamedTemporaryFile(suffix=".json") as j:
        cmd = [progsim, "--ops", ops, "--param", "Bad block handling type=%d" % number, "--json", j.name, *extra]
        out = subprocess.run(cmd, capture_output=True, text=True).stdout
        data = json.load(open(j.name))
    return data, out.strip().splitlines()[-1]


base, _ = run(1)
common = {(p["name"], p["kind"]) for p in base["params_used"]}
print("algorithm:", ", ".join('"%s"' % n for n, _ in sorted(common)))
for number, name, src in schemes:
    if wanted and number not in wanted:
        continue
    data, verdict = run(number)
    own = [p for p in data["params_used"] if (p["name"], p["kind"]) not in common]
    errors = [op for op in data["operations"] if op.get("raised")]
    print("%d \"%s\" %s: %s" % (number, name, src, verdict))
    for p in own:
        print("    \"%s\" (%s)%s" % (p["name"], p["kind"], "" if p["value"] is None else " = %s" % p["value"]))
