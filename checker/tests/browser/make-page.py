#!/usr/bin/env python3
"""make-page.py FIXTURE.json REPORT.html: the report page of a fixture, as the
checker would write it, for the browser tests."""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
import page  # noqa: E402  (checker/page.py, found through the line above)

with open(sys.argv[1], encoding='utf-8') as fixture:
    page.write_report(sys.argv[2], json.load(fixture))
