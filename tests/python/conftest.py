"""Shared fixtures: the package on the path, canopia, the flux-site data, small FLUXNET files."""

import datetime
import math
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "python"))
SHARED_DATA = os.path.join(os.path.dirname(ROOT), "shared", "data")
LAUNCHER = os.path.join(ROOT, "scripts", "canopia-lab")

HEADER = ("TIMESTAMP_START,TIMESTAMP_END,TA_F,TA_F_QC,SW_IN_F,SW_IN_F_QC,LW_IN_F,LW_IN_F_QC,VPD_F,VPD_F_QC,"
          "PA_F,PA_F_QC,P_F,P_F_QC,WS_F,WS_F_QC,CO2_F_MDS,CO2_F_MDS_QC,NEE_VUT_REF,NEE_VUT_REF_QC,"
          "LE_F_MDS,LE_F_MDS_QC,H_F_MDS,H_F_MDS_QC")


def fluxnet_rows(start="201907010000", records=96, minutes=30):
    """A summer day-cycle in FLUXNET columns: returns the header and one text row per record.
    Every fifth NEE is gap-filled (QC 2), every seventh LE is missing."""
    time = datetime.datetime.strptime(start, "%Y%m%d%H%M")
    step = datetime.timedelta(minutes=minutes)
    rows = []
    for index in range(records):
        end = time + step
        hour = end.hour + end.minute / 60.0
        sun = max(0.0, math.sin(math.pi * (hour - 4) / 18))
        ta = 12 + 8 * sun
        nee = 3 - 15 * sun + 0.3 * math.sin(index)
        le = -9999 if index % 7 == 3 else 10 + 200 * sun
        rows.append(",".join(str(value) for value in (
            f"{time:%Y%m%d%H%M}", f"{end:%Y%m%d%H%M}", f"{ta:.3f}", 0, f"{700 * sun:.3f}", 0,
            f"{320 + 10 * sun:.3f}", 0, f"{2 + 12 * sun:.4f}", 0, "96.5", 0, "0.2" if index == 10 else "0", 0,
            f"{2 + sun:.3f}", 0, "410.5", 0, f"{nee:.4f}", 2 if index % 5 == 0 else 0,
            f"{le:.3f}", 0 if le != -9999 else -9999, f"{-30 + 180 * sun:.3f}", 0)))
        time = end
    return HEADER, rows


def write_fluxnet(path, header=None, rows=None, newline="\n", bom=False):
    if rows is None:
        header, rows = fluxnet_rows()
    text = newline.join([header] + rows) + newline
    with open(path, "w", encoding="utf-8-sig" if bom else "utf-8", newline="") as stream:
        stream.write(text)
    return path


@pytest.fixture
def small_fluxnet(tmp_path):
    return write_fluxnet(tmp_path / "site.csv")


@pytest.fixture(scope="session")
def canopia():
    path = os.environ.get("CANOPIA") or os.path.join(ROOT, "build", "model", "canopia")
    if not os.access(path, os.X_OK):
        pytest.skip(f"canopia is not built at {path}")
    return path


@pytest.fixture(scope="session")
def shared_data():
    if not os.path.isdir(SHARED_DATA):
        pytest.skip("../shared/data is absent")
    return SHARED_DATA
