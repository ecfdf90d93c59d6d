"""What the reference scripts share: cases as a JSON list on standard input, one answer each on standard output."""

import json
import sys


def answer_each(answer):
    """Writes answer(case) for each case read; a case whose answer fails is answered {"error": text}."""
    results = []
    for case in json.load(sys.stdin):
        try:
            results.append(answer(case))
        except Exception as error:  # a failure of one case is that case's answer
            results.append({"error": "%s: %s" % (type(error).__name__, error)})
    json.dump(results, sys.stdout)
