"""The rows of an ensemble's member table: each mistake is refused naming its row; the
parameter folders the members start from."""
import os

import pytest

from canopia_lab.ensemble import members as ensemble
from canopia_lab.files import parfiles
from canopia_lab.common.errors import InputError
from conftest import ROOT


@pytest.mark.parametrize("row, refusal", [
    ("a,,,,", "line 2: member a names no forcing file"),
    ("a,missing.txt,,,", "line 2: no such forcing file"),
    ("a b,forcing.txt,,,", "member name 'a b' must be new"),
    ("a,forcing.txt,missing.csv,,", "line 2: no such observations file"),
])
def test_a_bad_member_row_is_refused_naming_its_line(tmp_path, row, refusal):
    (tmp_path / "forcing.txt").write_text("")
    table = tmp_path / "members.csv"
    table.write_text("name,forcing,observations,params,overrides\n" + row + "\n")
    with pytest.raises(InputError, match=refusal):
        ensemble.read_members(table)


def test_a_good_member_row_gets_absolute_paths(tmp_path):
    (tmp_path / "forcing.txt").write_text("")
    table = tmp_path / "members.csv"
    table.write_text("name,forcing,observations,params,overrides\na,forcing.txt,,,\n")
    (member,) = ensemble.read_members(table)
    assert member["forcing"] == str(tmp_path / "forcing.txt")
    assert member["observations"] is None and member["values"] == {}


def test_members_sharing_a_completion_share_its_time_step(tmp_path, canopia):
    """The step --dt sets is in every member's parameter folder, the copies of a completion too,
    and a member's own step override is left to its run."""
    forcing = os.path.join(ROOT, "examples", "forcing-july.txt")
    table = tmp_path / "members.csv"
    table.write_text("name,forcing,overrides\n"
                     f"a,{forcing},\nb,{forcing},site.par:_dt=3600\nc,{forcing},tree.leaf.par:_vmax=50\n")
    completed = {}
    (tmp_path / "out").mkdir()
    (tmp_path / "other").mkdir()
    folders = [ensemble._complete_params(member, canopia, str(tmp_path / "out"), 1800, completed)
               for member in ensemble.read_members(table)]
    assert len(completed) == 1 and len(set(folders)) == 3
    assert [parfiles.read_values(os.path.join(folder, "site.par"))["_dt"] for folder in folders] == [1800] * 3
    alone = ensemble._complete_params(ensemble.read_members(table)[0], canopia, str(tmp_path / "other"))
    assert parfiles.read_values(os.path.join(alone, "site.par"))["_dt"] != 1800
