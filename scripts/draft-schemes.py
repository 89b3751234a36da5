#!/usr/bin/env python3
"""Drafting aid for docs/SCHEMES.md (not used by the build or the tests): for every registered scheme, runs its
example job and a power-up job with --params-used in a scratch directory and prints the parameters the scheme asks
for beyond the algorithm's own, whether leaving one out stops Initialize, the ParamRecord fallbacks found in the
scheme's sources, and the example's verdict.  Usage: scripts/draft-schemes.py SCRATCH_DIR [NUMBER ...]"""
import json, os, re, subprocess, sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
progsim = os.path.join(root, "build/native/progsim")
scratch = sys.argv[1]
wanted = {int(a) for a in sys.argv[2:]}
os.makedirs(scratch, exist_ok=True)

doc = open(os.path.join(root, "docs/SCHEMES.md")).read() if os.path.exists(os.path.join(root, "docs/SCHEMES.md")) else ""
setup = re.search(r"```sh\n(.*?)```", doc, re.S)
examples = dict(re.findall(r"^### (\d+) .*?\n(?:.*\n)*?- Example: `progsim (.*)`$", doc, re.M))


def sh(cmd):
    fn = 'progsim() { "%s" "$@"; }; ' % progsim
    return subprocess.run(["sh", "-c", fn + cmd], cwd=scratch, capture_output=True, text=True).stdout


if setup:
    sh(setup.group(1))


def asked(args, extra):
    out = sh("progsim %s %s --json asked.json >/dev/null; cat asked.json" % (args, extra))
    try:
        data = json.loads(out)
    except ValueError:
        return [], ""
    return [p["name"] for p in data["params_used"]], data["job"]["verdict"]


def strip_ops(args):
    return re.sub(r"--ops \S+", "", args)


base, _ = asked('--param "Bad block handling type=1"', "--ops powerup")
common = set(base)
print("algorithm:", base)
catalogue = open(os.path.join(root, "tests/bbm_catalogue_test.cpp")).read()
records = {}
for dirpath, _, files in os.walk(os.path.join(root, "bbm")):
    for f in files:
        text = open(os.path.join(dirpath, f)).read()
        for m in re.finditer(r'ParamRecord\s*\w*\{\s*"([^"]+)"\s*,?([^;]*?)\}', text):
            records.setdefault(m.group(1), []).append((f, " ".join(m.group(2).split())))
for number, name, src in re.findall(r'\{(\d+), \{"([^"]*)", "([^"]*)"\}\}', catalogue):
    if wanted and int(number) not in wanted:
        continue
    args = examples.get(number, '--param "Bad block handling type=%s"' % number)
    init, pverdict = asked(strip_ops(args), "--ops powerup")
    full, verdict = asked(args, "")
    print('%s "%s" %s\n  example: %s\n  powerup: %s' % (number, name, src, verdict, pverdict))
    rows = []
    for n in dict.fromkeys(init + full):
        if n in common and n not in re.findall(r'"([^"=]+)=', args):
            continue
        where = "init" if n in init else "program"
        need = ""
        if n in re.findall(r'"([^"=]+)=', args) and where == "init":
            without = sh("progsim %s --ops powerup | grep -c 'parameter: %s\\|Feature .%s'" % (
                re.sub(r'--param "%s=[^"]*"' % re.escape(n), "", strip_ops(args)), n, n)).strip()
            need = " MANDATORY" if without not in ("", "0") else ""
        print("    %-50s %s%s %s" % ('"%s"' % n, where, need, records.get(n, "")))
        rows.append([n, where, bool(need), records.get(n, [])])
    print("JSON " + json.dumps({"number": int(number), "verdict": verdict, "powerup": pverdict, "params": rows}))
