"""Scenes rendered once per run with `trevanix synth`, and the frames the
`trevanix decode` command gives for them, which the package must match."""

import json
import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TREVANIX = os.environ.get("TREVANIX", str(ROOT / "out/linux/bin/trevanix"))
RATES = (12, 20, 24)

# A crowded sky: overlaps, injected bit errors, replies and all-call
# replies, Mode A/C interference; enough frames near block boundaries for
# repeats to straddle them.
SCENE = ["--seconds", "1", "--aircraft", "60", "--error-rate", "0.1", "--replies-rate", "3",
         "--allcall-rate", "1", "--modeac-rate", "500", "--min-dbfs", "-40", "--max-dbfs", "-3"]


def run_command(*args):
    r = subprocess.run([TREVANIX, *args], capture_output=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("trevanix %s failed: %s" % (" ".join(args), r.stderr.decode()))
    return r.stdout.decode()


@pytest.fixture(scope="session")
def scenes(tmp_path_factory):
    """rate -> path of a rendered scene."""
    if not Path(TREVANIX).exists():
        pytest.fail("the trevanix command is needed (build it, or set TREVANIX): %s" % TREVANIX)
    folder = tmp_path_factory.mktemp("scenes")
    paths = {}
    for rate in RATES:
        paths[rate] = folder / ("scene-%d.u16" % rate)
        run_command("synth", "--rate", str(rate), "--seed", str(rate), *SCENE, "-o", str(paths[rate]))
    return paths


def command_frames(path, rate, *options):
    """The command's frames as (timestamp, hex, address, level, mlat)."""
    records = [json.loads(line) for line in run_command("decode", "--rate", str(rate), "--quiet",
                                                       "--format", "json", *options, str(path)).splitlines()]
    mlat = [line[1:13] for line in run_command("decode", "--rate", str(rate), "--quiet", "--format",
                                                "avr-mlat", *options, str(path)).splitlines()]
    assert len(mlat) == len(records)
    return [(r["timestamp"], r["hex"], int(r["address"], 16), r["level"], int(m, 16))
            for r, m in zip(records, mlat)]


def as_tuples(frames):
    return [(int(f.timestamp), f.hex, int(f.address), int(f.level), int(f.mlat)) for f in frames]
