#!/usr/bin/env python3
"""promtool's rule tests from the metrics files real runs wrote.

The versions of each campaign's metrics file, each served from the moment it was written (its
newest start, heartbeat or end, or its retirement), and the times the host was down, become promtool's input series:
what a textfile collector scraping every five minutes would have served, every timestamp rebased so
that promtool's time 0 is a given local moment. At each checkpoint every alert of the rules file is
expected to fire for exactly the campaigns named, or not at all; promtool then evaluates the rules.

As a program, for the package test in the booted container:
  promtool_series.py --rules RULES --promtool PROMTOOL --base TIME --end TIME TIMELINE [--keep FILE]
TIMELINE holds a line per event, in the order they happened (TIME: local "2026-12-21 07:30:00"):
  metrics CAMPAIGN FILE                          a version of the campaign's metrics file
  down after-scrape                              the host killed right after the collector's next
                                                 scrape of the newest version
  down TIME | up TIME                            the host down or back (the files as they stood)
  expect TIME [ALERT=CAMPAIGN[:VALUE]]... | WHY  a checkpoint
Exit status 0 when promtool passes, 1 otherwise.
"""

import argparse
import datetime
import math
import re
import shutil
import subprocess
import sys
import tempfile
import time

STEP = 300  # seconds between two scrapes
SAMPLE = re.compile(r"^(\w+)(?:\{(.*)\})? (\S+)$")


def moment(text):
    """Unix time of a local "2026-12-15 07:30:00"."""
    return time.mktime(datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").timetuple())


def local(unix_time):
    return datetime.datetime.fromtimestamp(unix_time).strftime("%Y-%m-%d %H:%M:%S")


def gauge(text, name):
    """The value of the gauge `name` in a metrics file's text; None where it has none."""
    for match in map(SAMPLE.match, text.splitlines()):
        if match and match.group(1) == name:
            return float(match.group(3))
    return None


def written(text):
    """When a metrics file was written: its newest start, heartbeat or end, or the removal of the
    package that retired its campaign."""
    return max(filter(None, [gauge(text, "dailyfill_last_run_%s_timestamp_seconds" % which)
                             for which in ("start", "heartbeat", "end")] +
                      [gauge(text, "dailyfill_retired_timestamp_seconds")]))


class Timeline:
    """What the host's collector served of each campaign's metrics file, and when."""

    def __init__(self, base):
        self.base = moment(base)
        self.served = {}  # campaign: [(from when, text or None while the host is down)]

    def metrics(self, campaign, text):
        """A version of the campaign's metrics file, unless it is the one served already."""
        versions = self.served.setdefault(campaign, [])
        if not versions or versions[-1][1] != text:
            versions.append((written(text), text))

    def scrape_after(self, when):
        """The first scrape at or after `when`."""
        return self.base + math.ceil((when - self.base) / STEP) * STEP

    def down(self, since):
        for versions in self.served.values():
            versions.append((since, None))

    def down_after_scrape(self):
        """The host killed right after the collector scraped the newest version of any file."""
        newest = max(since for versions in self.served.values() for since, text in versions if text is not None)
        self.down(self.scrape_after(newest) + 1)

    def up(self, since):
        for versions in self.served.values():
            versions.append((since, next(text for _, text in reversed(versions) if text is not None)))

    def series(self, end):
        """promtool's input series from `base` to `end`."""
        steps = range(int(self.base), int(end) + STEP, STEP)
        values = {}
        for versions in self.served.values():
            versions = sorted(versions, key=lambda version: version[0])
            for index, step in enumerate(steps):
                current = [text for since, text in versions if since <= step]
                text = current[-1] if current else None
                for match in map(SAMPLE.match, (text or "").splitlines()):
                    if not match:
                        continue
                    name, labels, value = match.groups()
                    key = "%s{%s}" % (name, ",".join(filter(None, [labels, 'instance="h"'])))
                    # A time rebased; 0, a time the job does not know, stays.
                    number = float(value)
                    if name.endswith("_timestamp_seconds") and number != 0:
                        number -= self.base
                    values.setdefault(key, [None] * len(steps))[index] = number
        lines = []
        for key, points in sorted(values.items()):
            runs = []
            for point in points:
                if runs and runs[-1][0] == point:
                    runs[-1][1] += 1
                else:
                    runs.append([point, 1])
            words = []
            for point, count in runs:
                if point is None:
                    words.append("_x%d" % count if count > 1 else "_")
                else:
                    text = ("%.3f" % point).rstrip("0").rstrip(".")
                    words.append("%sx%d" % (text, count - 1) if count > 1 else text)
            lines.append("      - series: '%s'\n        values: '%s'" % (key, " ".join(words)))
        return "\n".join(lines)


def alert_templates(rules):
    """Each alert of the rules file: its severity and its summary's template."""
    alerts = {}
    name = None
    for line in open(rules):
        match = re.match(r"\s*- (alert|record): (\S+)", line)
        if match:
            name = match.group(2) if match.group(1) == "alert" else None
            if name:
                alerts[name] = {}
            continue
        for field in ("severity", "summary"):
            match = re.match(r"\s*%s: '?(.*?)'?$" % field, line)
            if name and match:
                alerts[name][field] = match.group(1)
    return alerts


def checkpoints(alerts, base, expected):
    """alert_rule_test entries: at each checkpoint (local time, {alert: [(campaign, value)]}, why),
    every alert with the campaigns expected to fire it and none else."""
    lines = []
    for at, firing, why in expected:
        for alert, template in sorted(alerts.items()):
            lines.append("      - eval_time: %ds  # %s: %s" % (moment(at) - moment(base), at, why))
            lines.append("        alertname: %s" % alert)
            if firing.get(alert):
                lines.append("        exp_alerts:")
            for campaign, value in firing.get(alert, []):
                summary = template["summary"].replace("{{ $labels.campaign }}", campaign).replace(
                    "{{ $value }}", str(value))
                lines.append("          - exp_labels: {campaign: %s, instance: h, severity: %s}" % (
                    campaign, template["severity"]))
                lines.append("            exp_annotations:")
                lines.append("              summary: '%s'" % summary)
    return "\n".join(lines)


def test_group(name, timeline, end, alerts, base, expected):
    """One of promtool's tests: the series of `timeline` and its checkpoints."""
    return "  # %s\n  - interval: %ds\n    input_series:\n%s\n    alert_rule_test:\n%s" % (
        name, STEP, timeline.series(moment(end)), checkpoints(alerts, base, expected))


def run_promtool(promtool, rules, base, groups, keep=None):
    """promtool test rules over `groups`; True when it passes. Its output is printed."""
    with tempfile.NamedTemporaryFile("w", suffix=".yml", prefix="dailyfill-alerts-") as test_file:
        test_file.write("# Made by tests/deploy/promtool_series.py from the metrics files of real runs; time 0 is "
                        "%s, local time.\nrule_files:\n  - %s\nevaluation_interval: %ds\ntests:\n%s\n" % (
                            base, rules, STEP, "\n\n".join(groups)))
        test_file.flush()
        if keep:
            shutil.copy(test_file.name, keep)
        result = subprocess.run([promtool, "test", "rules", test_file.name], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
    print(result.stdout)
    return result.returncode == 0


def read_timeline(path, base):
    """The events of a timeline file: the timeline and its checkpoints."""
    timeline = Timeline(base)
    expected = []
    for number, line in enumerate(open(path), 1):
        words = line.split("|")[0].split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "metrics" and len(words) == 3:
            with open(words[2]) as metrics:
                timeline.metrics(words[1], metrics.read())
        elif words[:2] == ["down", "after-scrape"]:
            timeline.down_after_scrape()
        elif words[0] in ("down", "up") and len(words) == 3:
            getattr(timeline, words[0])(moment(" ".join(words[1:3])))
        elif words[0] == "expect" and len(words) >= 3:
            firing = {}
            for word in words[3:]:
                alert, _, campaign = word.partition("=")
                campaign, _, value = campaign.partition(":")
                firing.setdefault(alert, []).append((campaign, value or None))
            expected.append((" ".join(words[1:3]), firing, line.partition("|")[2].strip()))
        else:
            raise SystemExit("%s:%d: not a line of a timeline: %s" % (path, number, line.strip()))
    return timeline, expected


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--promtool", required=True)
    parser.add_argument("--base", required=True)
    parser.add_argument("--end", required=True)
    parser.add_argument("--keep")
    parser.add_argument("timeline")
    options = parser.parse_args()
    timeline, expected = read_timeline(options.timeline, options.base)
    group = test_group(options.timeline, timeline, options.end, alert_templates(options.rules), options.base, expected)
    return 0 if run_promtool(options.promtool, options.rules, options.base, [group], options.keep) else 1


if __name__ == "__main__":
    sys.exit(main())
