"""The calibration period of a prepared forcing, for make-site.sh: resolve it and cut it out.

    calibration_period.py FORCING (--months N | [--from DATE] --until DATE) [-o CUT]

The period is a run of whole days: the first N months of the file, or FROM to UNTIL (FROM
defaults to the file's first whole day). Prints "FROM UNTIL" (ISO dates); with -o writes the
records of those days to CUT, preceded by the record before them as canopia's initial line, so
that the cut starts in any month of any year of the file. The data lines are copied as they are.
"""

import argparse
import datetime
import os
import sys

import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))

from canopia_lab.common import timeaxis  # noqa: E402
from canopia_lab.files import forcing  # noqa: E402


def _fail(message: str) -> None:
    print(f"calibration_period.py: {message}", file=sys.stderr)
    sys.exit(2)


def _date(text: str, what: str) -> datetime.date:
    try:
        return datetime.date.fromisoformat(text)
    except ValueError:
        _fail(f"{what} {text}: not a date (YYYY-MM-DD).")
    raise AssertionError


def _add_months(day: datetime.date, months: int) -> datetime.date:
    month = day.month - 1 + months
    return day.replace(year=day.year + month // 12, month=month % 12 + 1)


def record_days(path: str) -> pd.DatetimeIndex:
    """The day each line of the forcing belongs to (line 0: canopia's initial line)."""
    frame = forcing.read_forcing(path)
    if not isinstance(frame.index, pd.DatetimeIndex):
        _fail(f"{path}: the header does not say the year of the first record.")
    return timeaxis.record_days(frame.index)


def resolve(days: pd.DatetimeIndex, months: str | None, start: str | None,
            until: str | None) -> tuple[datetime.date, datetime.date]:
    # The first whole day: the initial line is stamped at the start of the first record, so a
    # file whose first record ends at midnight begins with the day after it.
    first = (days[0] + pd.Timedelta(days=1)).date()
    last = days[-1].date()
    if months is not None:
        if start or until:
            _fail("give the calibration period as months or as FROM/UNTIL dates, not both.")
        try:
            count = int(months)
        except ValueError:
            count = 0
        if count < 1:
            _fail(f"months {months}: expected a whole number of months, 1 or more.")
        begin, end = first, _add_months(first, count) - datetime.timedelta(days=1)
    else:
        if not until:
            _fail("give the months or the last day of the calibration period.")
        begin = _date(start, "from") if start else first
        end = _date(until, "until")
    if end < begin:
        _fail(f"the calibration period {begin}:{end} ends before it starts.")
    if begin < first or end > last:
        _fail(f"the calibration period {begin}:{end} is not inside the file's days {first}:{last}.")
    return begin, end


def cut(path: str, days: pd.DatetimeIndex, begin: datetime.date, end: datetime.date, out: str) -> None:
    inside = [number for number, day in enumerate(days[1:], start=1)
              if begin <= day.date() <= end]
    if not inside:
        _fail(f"{path}: no record in {begin}:{end}.")
    frame = forcing.read_forcing(path)
    first_year = frame.index[inside[0] - 1].year
    header, data = [], []
    with open(path, encoding="utf-8-sig") as stream:
        for line in stream:
            if line.startswith(forcing.COMMENT):
                if not line.startswith(forcing.FIRST_YEAR_HEADER):
                    header.append(line)
            elif len(line.replace(",", " ").split()) >= forcing.MIN_FIELDS:
                data.append(line)
    lines = data[inside[0] - 1:inside[-1] + 1]
    # The year goes first: readers take the first year they meet in the header.
    with open(out, "w", encoding="utf-8") as stream:
        stream.write(f"{forcing.FIRST_YEAR_HEADER}{first_year}\n")
        stream.writelines(header)
        stream.write(f"# Cut by examples/sites/make-site.sh: the records of {begin} to {end} only\n")
        stream.writelines(lines)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("forcing")
    parser.add_argument("--months")
    parser.add_argument("--from", dest="start")
    parser.add_argument("--until")
    parser.add_argument("-o", "--out")
    args = parser.parse_args()
    try:
        days = record_days(args.forcing)
    except forcing.InputError as error:
        _fail(str(error))
    begin, end = resolve(days, args.months, args.start, args.until)
    if args.out:
        cut(args.forcing, days, begin, end, args.out)
    print(begin, end)


if __name__ == "__main__":
    main()
