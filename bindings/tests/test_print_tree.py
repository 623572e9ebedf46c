"""examples/print_tree.py, the README's main command, on the example bundles."""

import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "examples" / "print_tree.py"
CAR = ROOT / "examples" / "bundles" / "Garage" / "Car.mivra"


def run(*arguments, bundle_path=None, cwd=None):
    env = dict(os.environ)
    env.pop("MIVRA_BUNDLE_PATH", None)
    if bundle_path is not None:
        env["MIVRA_BUNDLE_PATH"] = bundle_path
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, arguments)], env=env,
                          capture_output=True, text=True, cwd=cwd)


def test_car_tree():
    # MIVRA_BUNDLE_PATH is unset: the script points it at the example bundles.
    done = run(CAR)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "Car <Mivra::Core::Object> model Garage.Car"
    for expected in ['  label = "roadster"',
                     "  engine = Car.engine <Mivra::Core::Object> model Machines.parts.Engine",
                     "    cylinders = 6",
                     "  gears = [1, 2, 3, 4, 5]",
                     "  weight = 12753.0",
                     "  trailer = Car.trailer <Mivra::Core::Object> model Garage.Trailer",
                     "    wheelCount = 2"]:
        assert expected in lines
    wheels = lines.index("  wheels = [")
    assert lines[wheels + 1:wheels + 4] == ["    -> Car.front", "    -> Car.rear", "  ]"]
    assert not any("error" in line for line in lines)


def test_model_name_and_explicit_bundle_list():
    # A relative directory names the same bundles as the absolute one the file lies in.
    done = run(CAR, "Trailer", "--bundles", "examples/bundles", bundle_path="/nonexistent",
               cwd=ROOT)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.splitlines()[:2] == ["Trailer <Mivra::Core::Object> model Garage.Trailer",
                                            "  axles = 1"]


def test_errors_are_listed_and_fail_the_run(tmp_path):
    model = tmp_path / "Broken.mivra"
    model.write_text("Broken:\n    x is Real: 1.0 / 0.0\n    y is Missing\n")
    done = run(model, "--bundles", "")
    assert done.returncode == 1
    lines = done.stdout.splitlines()
    assert lines[0] == "Broken <Mivra::Core::Object> model Broken"
    errors = lines.index("2 error(s):")
    assert lines[errors + 1:] == [f"  error 20001 at 3:10 in {model}",
                                  f"  error 30001 at 2:22 in {model}"]
