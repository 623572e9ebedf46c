#!/usr/bin/env python3
"""Entry point of the model-class generator; see tools/README.md."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from mivragen.generate import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
