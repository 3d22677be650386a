"""Vegetation parameter sets: prepare starts a site from the physiology of its IGBP class, keeps
the site's own structure, and says which set it used and why."""

import pytest

from conftest import write_fluxnet

from canopia_lab.prepare import builder as fluxnet, sitemeta, vegetation_sets
from canopia_lab.files import parfiles
from canopia_lab.common.errors import InputError


def test_every_class_names_a_set_that_is_shipped_or_says_why_it_has_none():
    assert set(vegetation_sets.classes()) == set(sitemeta.IGBP_CLASSES)
    for igbp, entry in vegetation_sets.classes().items():
        choice = vegetation_sets.choose(igbp.lower())
        assert choice.igbp == igbp and choice.reason
        if entry.get("set"):
            assert choice.set is not None, f"{igbp}: set {entry['set']} is not shipped"
            chosen = choice.set
            assert chosen.physics >= 1 and chosen.sites and chosen.values
            for key, value in chosen.values.items():
                file, _, name = key.partition(":")
                assert parfiles.check_value(file, name, value) is None, (igbp, key, value)
        else:
            assert choice.set is None
    with pytest.raises(InputError, match="IGBP class XYZ"):
        vegetation_sets.choose("XYZ")


@pytest.mark.parametrize("igbp, set_name, said", [
    ("ENF", "ENF", "fitted at"),
    ("OSH", "SAV", "open shrublands share the savanna set"),
])
def test_prepare_starts_from_the_set_of_the_site_s_class(tmp_path, canopia, igbp, set_name, said):
    write_fluxnet(tmp_path / "site.csv")
    (tmp_path / "info.csv").write_text(f"VARIABLE,DATAVALUE\nIGBP,{igbp}\nHEIGHTC,15\n")
    result = fluxnet.prepare(tmp_path / "site.csv", str(tmp_path / "out"),
                             options=fluxnet.Options(site_info=str(tmp_path / "info.csv"), canopia=canopia))
    notes = "\n".join(result.notes)
    assert said in notes
    tree = parfiles.read_values(str(tmp_path / "out" / "params" / "tree.par"))
    assert tree["_ztop"] == 15                           # the site's own structure stays
    leaf = tmp_path / "out" / "params" / "tree.leaf.par"
    assert f"the {set_name} parameter set" in notes
    values = parfiles.read_values(str(leaf))
    for key, value in vegetation_sets.load(set_name).values.items():
        file, _, name = key.partition(":")
        if file == "tree.leaf.par":
            assert values[name] == pytest.approx(value, rel=1e-5)


def test_a_class_canopia_does_not_model_is_refused_unless_another_is_named(tmp_path, canopia):
    write_fluxnet(tmp_path / "site.csv")
    (tmp_path / "info.csv").write_text("VARIABLE,DATAVALUE\nIGBP,WAT\n")
    options = fluxnet.Options(site_info=str(tmp_path / "info.csv"), canopia=canopia)
    with pytest.raises(InputError, match="IGBP class WAT"):
        fluxnet.prepare(tmp_path / "site.csv", str(tmp_path / "out"), options=options)
    options.igbp = "DBF"
    result = fluxnet.prepare(tmp_path / "site.csv", str(tmp_path / "out"), options=options)
    assert any("the DBF parameter set" in note for note in result.notes)
    assert vegetation_sets.choose("WAT").set is None
