"""The rows of an ensemble's member table: each mistake is refused naming its row."""
import pytest

from canopia_lab.ensemble import members as ensemble
from canopia_lab.common.errors import InputError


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
