"""make-site.sh's calibration period (examples/sites/calibration_period.py): the first N months or
FROM/UNTIL of a forcing that starts in any month, cut out with canopia's initial line."""

import datetime
import os
import subprocess

import pytest

from canopia_lab.common import timeaxis
from canopia_lab.files import forcing
from conftest import ROOT

SCRIPT = os.path.join(ROOT, "examples", "sites", "calibration_period.py")


def write_forcing(path, start, end, hours=6):
    """Records of `hours` from start to end (datetimes) as prepare writes them: the first line is
    the first record's start, records ending on 29 February are dropped, day numbers of canopia."""
    lines = [f"# First year: {start.year}\n", "# Source: made by the test\n"]
    stamp = start
    while stamp <= end:
        day = timeaxis.canopia_day(stamp.date())
        if day is not None:
            lines.append(f"{day} {stamp.hour} {stamp.minute} {stamp.day % 7 + 5:.3f} 0.5000 2.000 "
                         f"{stamp.hour * 20:.2f} 300.00 0.0000 98.0000 410.00 -9999.9\n")
        stamp += datetime.timedelta(hours=hours)
    path.write_text("".join(lines))
    return path


def period(path, *options, out=None):
    command = ["/usr/bin/python3", SCRIPT, str(path), *options] + (["-o", str(out)] if out else [])
    return subprocess.run(command, capture_output=True, text=True, check=False)


def day_start(text):
    return datetime.datetime.fromisoformat(text)


JULY_TO_JUNE = (datetime.datetime(2019, 6, 30, 18), datetime.datetime(2020, 7, 1))
CALENDAR_YEAR = (datetime.datetime(2014, 1, 1), datetime.datetime(2015, 1, 1))


@pytest.mark.parametrize("span, options, first, last", [
    # A file from 1 July: eight months end on the leap day, which canopia's calendar lacks.
    (JULY_TO_JUNE, ["--months", "8"], "2019-07-01", "2020-02-29"),
    (JULY_TO_JUNE, ["--months", "12"], "2019-07-01", "2020-06-30"),
    # Dates inside the second year: the cut's header names that year.
    (JULY_TO_JUNE, ["--from", "2020-01-01", "--until", "2020-03-31"], "2020-01-01", "2020-03-31"),
    (JULY_TO_JUNE, ["--until", "2019-07-31"], "2019-07-01", "2019-07-31"),
    # A calendar year: UNTIL alone is 1 January to it, as before.
    (CALENDAR_YEAR, ["--until", "2014-08-31"], "2014-01-01", "2014-08-31"),
    (CALENDAR_YEAR, ["--months", "8"], "2014-01-01", "2014-08-31"),
], ids=["8-months-from-july", "12-months", "inside-the-second-year", "july-only", "until", "8-months"])
def test_the_cut_holds_the_days_of_the_period_after_an_initial_line(tmp_path, span, options, first, last):
    source = write_forcing(tmp_path / "forcing.txt", *span)
    done = period(source, *options, out=tmp_path / "cut.txt")
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [first, last]
    cut = forcing.read_forcing(str(tmp_path / "cut.txt"))
    # The initial line stamps the start of the first record; the last record closes the last day.
    assert cut.index[0] == day_start(first)
    assert cut.index[-1] == day_start(last) + datetime.timedelta(days=1)
    assert (timeaxis.record_days(cut.index[1:]) >= day_start(first)).all()
    whole = forcing.read_forcing(str(source))
    inside = whole[(whole.index >= cut.index[0]) & (whole.index <= cut.index[-1])]
    assert inside.equals(cut), "the cut's records are the file's records of those days, unchanged"


@pytest.mark.parametrize("options, message", [
    (["--months", "13"], "not inside the file's days 2019-07-01:2020-06-30"),
    (["--months", "0"], "a whole number of months"),
    (["--months", "8", "--until", "2019-12-31"], "not both"),
    (["--from", "2019-10-01", "--until", "2019-09-30"], "ends before it starts"),
    (["--from", "2019-06-01", "--until", "2019-09-30"], "not inside the file's days"),
    (["--until", "2019-02-30"], "not a date"),
    ([], "give the months or the last day"),
])
def test_a_period_the_file_cannot_give_is_refused(tmp_path, options, message):
    source = write_forcing(tmp_path / "forcing.txt", *JULY_TO_JUNE)
    done = period(source, *options, out=tmp_path / "cut.txt")
    assert done.returncode == 2 and message in done.stderr and done.stderr.count("\n") == 1
    assert not (tmp_path / "cut.txt").exists()
