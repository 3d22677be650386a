import contextlib
import os
import signal
import sqlite3
import subprocess
import time

import optuna
import pandas as pd
import pytest

from canopia_lab.files import parfiles
from canopia_lab.run import parameter_sets
from canopia_lab.calibrate import space
from canopia_lab.calibrate.study import counted_trials, recover_interrupted
from canopia_lab.common.errors import InputError
from conftest import LAUNCHER, ROOT

EXAMPLE_JULY = os.path.join(ROOT, "examples", "forcing-july.txt")
TWO_PARAMETERS = """
[parameters]
"tree.leaf.par:_vmax" = {low = 5, high = 150, log = true}
"tree.foliage.par:_lai" = {low = 0.5, high = 8, evergreen = true}
"""


def _lab(*args, timeout=240):
    return subprocess.run([LAUNCHER, *map(str, args)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=timeout)


def _write(path, text):
    path.write_text(text)
    return path


@pytest.fixture(scope="module")
def complete_params(tmp_path_factory, canopia):
    folder = tmp_path_factory.mktemp("params") / "complete"
    parameter_sets.complete_set(None, EXAMPLE_JULY, canopia, str(folder))
    return str(folder)


@pytest.mark.parametrize("entry, expected", [
    ('"tree.lef.par:_vmax" = {low = 10, high = 120}', 'names no parameter file canopia reads'),
    ('"tree.leaf.par:_vmx" = {low = 10, high = 120}', 'tree.leaf.par has no parameter _vmx'),
    ('"soil.par:_dz1" = {low = 0.01, high = 0.1}', 'soil.par has no parameter _dz1'),
    ('"tree.leaf.par:_vmax" = {low = 50, high = 50}', 'low 50 not below high 50'),
    ('"tree.leaf.par:_vmax" = {low = 0, high = 10, log = true}', 'needs low above 0'),
    ('"tree.leaf.par:_g1" = {low = 0, high = 10}', 'low 0 is outside the values canopia accepts'),
    ('"tree.foliage.par:_abs" = {low = 0.5, high = 1.2}', 'high 1.2 is outside the values canopia accepts'),
    ('"site.par:_type" = {low = 0, high = 2, int = true}', 'high 2 is outside the values canopia accepts'),
    ('"tree.foliage.par:_lai" = {low = -1, high = 3, evergreen = true}', 'low -1 is outside'),
    ('"tree.foliage.par:_lai" = {low = 1, high = 3}', 'needs exactly one of evergreen'),
    ('"tree.leaf.par:_vmax" = {low = 1, high = 3, lg = true}', "unknown setting 'lg'"),
    ('"tree.leaf.par:_vmax" = {low = "a", high = 3}', 'needs a finite number for low'),
])
def test_bad_space_entries_are_named_in_one_sentence(tmp_path, canopia, complete_params, entry, expected):
    path = _write(tmp_path / "space.toml", f"[parameters]\n{entry}\n")
    key = entry.split("=")[0].strip()
    with pytest.raises(InputError) as error:
        loaded = space.load_space(path)
        space.check_space(loaded, complete_params,
                          lambda apply: parameter_sets.probe(complete_params, EXAMPLE_JULY, canopia, apply))
    message = str(error.value)
    assert expected in message and key in message and message.count(". ") == 0, message


@pytest.mark.parametrize("text, expected", [
    ("[parameters]\n", "names no parameter"),
    ('[objective]\nweights = {GPP = 1}\n[parameters]\n"tree.leaf.par:_vmax" = {low = 1, high = 3}\n',
     "weights name 'GPP'"),
    ('[parameter]\n"tree.leaf.par:_vmax" = {low = 1, high = 3}\n', "unknown entry 'parameter'"),
    ("[parameters\n", "not valid TOML"),
    ('[objective]\npenalty = inf\n[parameters]\n"tree.leaf.par:_vmax" = {low = 1, high = 3}\n',
     "penalty must be a finite number of 0 or more, not inf"),
    ('[objective]\nweights = {NEE = 1, LE = inf}\n[parameters]\n"tree.leaf.par:_vmax" = {low = 1, high = 3}\n',
     "weight of LE must be a finite number"),
    ('[objective]\nweights = {NEE = nan}\n[parameters]\n"tree.leaf.par:_vmax" = {low = 1, high = 3}\n',
     "weight of NEE must be a finite number"),
])
def test_bad_space_files(tmp_path, text, expected):
    with pytest.raises(InputError, match=expected):
        space.load_space(_write(tmp_path / "space.toml", text))


def test_bad_space_exits_with_status_2(tmp_path, canopia):
    path = _write(tmp_path / "space.toml", '[parameters]\n"tree.leaf.par:_g1" = {low = 0, high = 10}\n')
    result = _lab("calibrate", EXAMPLE_JULY, "--space", path, "--out", tmp_path / "out",
                  "--canopia", canopia, "--workers", "1", "--quiet")
    assert result.returncode == 2
    assert result.stderr.strip().count("\n") == 0 and '"tree.leaf.par:_g1" low 0' in result.stderr


def test_values_are_set_in_place_and_lai_scales_the_base_table(tmp_path, complete_params):
    entries = space.load_space(_write(tmp_path / "space.toml", """
[parameters]
"tree.leaf.par:_vmax" = {low = 5, high = 150}
"site.par:_dt" = {low = 5, high = 60, int = true}
"tree.foliage.par:_lai" = {low = 0.5, high = 2, scale = true}
"shrub.foliage.par:_lai" = {low = 0.5, high = 2, evergreen = true}
""")).entries
    folder = tmp_path / "trial"
    folder.mkdir()
    for name in os.listdir(complete_params):
        (folder / name).write_text(open(os.path.join(complete_params, name)).read())
    space.apply_values(entries, {"tree.leaf.par:_vmax": 33.3, "site.par:_dt": 30.0,
                                 "tree.foliage.par:_lai": 0.5, "shrub.foliage.par:_lai": 1.25},
                       str(folder), complete_params)
    leaf = (folder / "tree.leaf.par").read_text().splitlines()
    original = open(os.path.join(complete_params, "tree.leaf.par")).read().splitlines()
    # in place, remark kept, no line lost or added
    assert leaf[1].startswith("_vmax    33.3\t->carboxylation") and len(leaf) == len(original)
    assert parfiles.read_values(str(folder / "site.par"))["_dt"] == 30
    base = parfiles.read_lai_table(os.path.join(complete_params, "tree.foliage.par"))
    scaled = parfiles.read_lai_table(str(folder / "tree.foliage.par"))
    assert scaled == pytest.approx([0.5 * value for value in base], rel=1e-5) and max(base) == 6
    assert parfiles.read_lai_table(str(folder / "shrub.foliage.par")) == [1.25] * 365


def test_seeded_calibration_improves_on_the_base(tmp_path, canopia):
    # The measured SE-Svb July when the data lies beside the clone, else the example July.
    shared = os.path.join(os.path.dirname(ROOT), "shared", "data", "se-svb-2019-july.txt")
    forcing = shared if os.path.isfile(shared) else EXAMPLE_JULY
    path = _write(tmp_path / "space.toml", TWO_PARAMETERS)
    result = _lab("calibrate", forcing, "--space", path, "--out", tmp_path / "out",
                  "--trials", 14, "--seed", 11, "--workers", 1, "--canopia", canopia, "--quiet",
                  "--validate-forcing", EXAMPLE_JULY)
    assert result.returncode == 0, result.stderr
    out = tmp_path / "out"
    trials = pd.read_csv(out / "trials.csv")
    assert len(trials) == 14 and set(trials["state"]) == {"COMPLETE"}
    both = pd.read_csv(out / "comparison.csv")
    assert list(both["data"]) == ["calibration", "validation"]      # NEE from field 12 in both
    assert (out / "validation" / "best" / "report.html").exists()
    comparison = both[both["data"] == "calibration"].set_index("variable")
    assert comparison.loc["NEE", "best_rmse"] < 0.8 * comparison.loc["NEE", "base_rmse"]
    assert comparison.loc["NEE", "best_nrmse"] == pytest.approx(trials["objective"].min(), rel=1e-5)
    assert not os.listdir(out / "trials")                           # trial folders are removed
    best = trials.loc[trials["objective"].idxmin()]
    assert parfiles.read_values(str(out / "best" / "tree.leaf.par"))["_vmax"] == \
        pytest.approx(best["tree.leaf.par:_vmax"], rel=1e-5)
    # best/ is a complete parameter folder: a plain run from it scores the same.
    rerun = _lab("run", forcing, "-o", tmp_path / "rerun", "--params", out / "best", "--canopia", canopia, "--quiet")
    assert rerun.returncode == 0, rerun.stderr
    assert _lab("report", tmp_path / "rerun").returncode == 0
    stats = pd.read_csv(tmp_path / "rerun" / "stats.csv").query("period == 'all'").set_index("variable")
    assert stats.loc["NEE", "rmse"] == pytest.approx(comparison.loc["NEE", "best_rmse"], rel=1e-6)
    page = (out / "best" / "report.html").read_text()
    for name in ("history.png", "parameters.png", "daily.png"):
        assert f'<img src="{name}"' in page and (out / "best" / name).stat().st_size > 1000
    # The validation scores, out of sample, beside the benchmarks, and a link to their report.
    assert "Validation, out of sample" in page and 'href="../validation/best/report.html"' in page
    validation = pd.read_csv(out / "validation" / "best" / "stats.csv").query("period == 'all'")
    assert f"<td>{validation['km27_rmse'].iloc[0]:.3g}</td>" in page


def test_failed_trials_are_recorded_and_the_study_goes_on(tmp_path, canopia):
    # canopia refuses _abs + _refl > 1, a corner of this space (each end is accepted with the
    # other parameter at its base value, 0.8 and 0.13).
    path = _write(tmp_path / "space.toml", """
[parameters]
"tree.foliage.par:_abs" = {low = 0.78, high = 0.86}
"tree.foliage.par:_refl" = {low = 0.12, high = 0.19}
""")
    result = _lab("calibrate", EXAMPLE_JULY, "--space", path, "--out", tmp_path / "out",
                  "--trials", 12, "--seed", 5, "--workers", 1, "--canopia", canopia, "--quiet")
    assert result.returncode == 0, result.stderr
    trials = pd.read_csv(tmp_path / "out" / "trials.csv")
    failed = trials[trials["state"] == "FAIL"]
    assert len(trials) == 12 and 0 < len(failed) < 12
    assert all(message.endswith("tree.foliage.par: _abs+_refl > 1.") for message in failed["message"])
    assert (failed["tree.foliage.par:_abs"] + failed["tree.foliage.par:_refl"] > 1).all()


def _complete_trials(database):
    """Read-only count, so that the test never races the calibration creating its database."""
    if not database.exists():
        return 0
    try:
        with contextlib.closing(sqlite3.connect(f"file:{database}?mode=ro", uri=True)) as connection:
            return connection.execute("SELECT count(*) FROM trials WHERE state = 'COMPLETE'").fetchone()[0]
    except sqlite3.OperationalError:    # tables not created yet, or locked for a moment
        return 0


def _study(out):
    return optuna.load_study(study_name="calibrate", storage=f"sqlite:///{out / 'study.db'}")


def test_interrupted_study_resumes_from_its_database(tmp_path, canopia):
    path = _write(tmp_path / "space.toml", TWO_PARAMETERS)
    out = tmp_path / "out"
    arguments = [LAUNCHER, "calibrate", EXAMPLE_JULY, "--space", path, "--out", out,
                 "--seed", 3, "--workers", 1, "--canopia", canopia, "--quiet"]
    process = subprocess.Popen([str(value) for value in arguments + ["--trials", 500]],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            time.sleep(0.5)
            if _complete_trials(out / "study.db") >= 3:
                break
        process.send_signal(signal.SIGINT)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    assert process.returncode != 0
    before = _study(out).get_trials()
    kept = {trial.number: trial.params for trial in before if trial.state.name == "COMPLETE"}
    interrupted = [trial.params for trial in before if trial.user_attrs.get("message") == "interrupted"]
    assert len(kept) >= 3 and not [trial for trial in before if trial.state.name == "RUNNING"]
    total = counted_trials(_study(out)) + 2
    result = subprocess.run([str(value) for value in arguments + ["--trials", total]], capture_output=True,
                            text=True, stdin=subprocess.DEVNULL, timeout=240)
    assert result.returncode == 0, result.stderr
    after = _study(out).get_trials()
    assert sum(trial.state.name == "COMPLETE" for trial in after) == len(kept) + 2
    assert {trial.number: trial.params for trial in after if trial.number in kept} == kept
    resumed = [trial.params for trial in after if trial.number not in kept and trial.state.name == "COMPLETE"]
    assert interrupted and all(params in resumed for params in interrupted)   # their values ran again
    assert len(pd.read_csv(out / "trials.csv")) == len(after)


def test_a_dead_process_trial_is_released(tmp_path):
    study = optuna.create_study(storage=f"sqlite:///{tmp_path / 'study.db'}", study_name="calibrate")
    dead = subprocess.Popen(["true"])
    dead.wait()
    orphan, live = study.ask(), study.ask()
    orphan.suggest_float("x", 0, 1)
    orphan.set_user_attr("owner", f"{os.uname().nodename}:{dead.pid}")
    live.set_user_attr("owner", f"{os.uname().nodename}:{os.getpid()}")
    recover_interrupted(study)
    states = {trial.number: trial.state.name for trial in study.get_trials()}
    assert states == {0: "FAIL", 1: "RUNNING", 2: "WAITING"}            # the orphan's values queued again
    assert study.get_trials()[2].system_attrs["fixed_params"] == orphan.params


def test_dt_sets_the_step_of_every_run_and_of_the_best_folder(tmp_path, canopia):
    path = _write(tmp_path / "space.toml", TWO_PARAMETERS)
    out = tmp_path / "out"
    result = _lab("calibrate", "--forcing", EXAMPLE_JULY, "--space", path, "--out", out, "--trials", 3,
                  "--seed", 1, "--workers", 1, "--canopia", canopia, "--quiet", "--dt", 1800)
    assert result.returncode == 0, result.stderr
    assert set(pd.read_csv(out / "trials.csv")["state"]) == {"COMPLETE"}
    for folder in ("base-params", "best"):
        assert parfiles.read_values(str(out / folder / "site.par"))["_dt"] == 1800, folder


@pytest.mark.parametrize("dt, expected", [
    (0, "--dt 0: the model step is a whole number of seconds, at least 1."),
    (7, "--dt 7: canopia refuses the step"),   # 7 s does not divide the half-hour
])
def test_bad_dt_is_refused_before_any_trial(tmp_path, canopia, dt, expected):
    path = _write(tmp_path / "space.toml", TWO_PARAMETERS)
    result = _lab("calibrate", "--forcing", EXAMPLE_JULY, "--space", path, "--out", tmp_path / "out",
                  "--trials", 2, "--workers", 1, "--canopia", canopia, "--quiet", "--dt", dt)
    assert result.returncode == 2 and expected in result.stderr, result.stderr
    assert not (tmp_path / "out" / "trials.csv").exists()


def test_ensemble_dt_sets_every_members_step_unless_it_overrides_it(tmp_path, canopia):
    (tmp_path / "members.csv").write_text(
        "name,forcing,observations,params,overrides\n"
        f"half-hour,{EXAMPLE_JULY},,,\n"
        f"own,{EXAMPLE_JULY},,,site.par:_dt=900\n")
    result = _lab("ensemble", tmp_path / "members.csv", "--out", tmp_path / "out", "--workers", 1,
                  "--canopia", canopia, "--dt", 1800)
    assert result.returncode == 0, result.stderr
    table = pd.read_csv(tmp_path / "out" / "ensemble.csv")
    assert set(table["state"]) == {"COMPLETE"}
    for name, dt in (("half-hour", 1800), ("own", 900)):
        assert parfiles.read_values(str(tmp_path / "out" / name / "site.par"))["_dt"] == dt, name


@pytest.mark.parametrize("options, reported", [([], False), (["--report"], True)])
def test_ensemble_members_are_reported_only_when_asked(tmp_path, canopia, options, reported):
    (tmp_path / "members.csv").write_text(
        "name,forcing,observations,params,overrides\n"
        f"defaults,{EXAMPLE_JULY},,,\n"
        f"low-vmax,{EXAMPLE_JULY},,,tree.leaf.par:_vmax=30\n")
    result = _lab("ensemble", tmp_path / "members.csv", "--out", tmp_path / "out", "--workers", 1,
                  "--canopia", canopia, *options)
    assert result.returncode == 0, result.stderr
    assert ("--report also writes each member's report" in result.stderr) != reported, result.stderr
    table = pd.read_csv(tmp_path / "out" / "ensemble.csv")
    assert list(table["member"]) == ["defaults"] * 3 + ["low-vmax"] * 3
    assert list(table["period"]) == ["all", "day", "night"] * 2
    assert ("km27_rmse" in table.columns) == reported
    for name in ("defaults", "low-vmax"):
        folder = tmp_path / "out" / name
        assert (folder / "site.csv").is_file()
        assert (folder / "report.html").is_file() == reported and bool(list(folder.glob("*.png"))) == reported
        # Without a report the run still says what it was made of, so that `report` finds it later.
        assert (folder / "canopia-lab-run.json").is_file()
    assert (tmp_path / "out" / "ensemble.png").is_file()
    if not reported:
        later = _lab("report", tmp_path / "out" / "defaults")
        assert later.returncode == 0, later.stderr
        stats = pd.read_csv(tmp_path / "out" / "defaults" / "stats.csv")
        member = table[table["member"] == "defaults"].reset_index(drop=True)
        for column in ("n", "r2", "rmse", "bias", "nse"):
            assert list(member[column]) == pytest.approx(list(stats[column]), rel=1e-12), column


def _objective_of(values):
    return sum((value - 0.3 * (index + 1)) ** 2 for index, value in enumerate(values.values()))


@pytest.mark.parametrize("sampler, in_flight", [("tpe", 1), ("tpe", 3), ("cmaes", 2), ("nsga2", 1)])
def test_trials_stored_at_once_take_the_values_an_ordinary_ask_gives(tmp_path, sampler, in_flight):
    """The same seed gives the same values trial for trial, whether a trial is stored with its
    values in one write or asked and suggested a value at a time; trials run `in_flight` at once."""
    from canopia_lab.calibrate import study as calibrate

    entries = space.load_space(_write(tmp_path / "space.toml", """
[parameters]
"tree.leaf.par:_vmax" = {low = 10, high = 120, log = true}
"tree.leaf.par:_g1" = {low = 1, high = 25}
"root.fine.par:_re25" = {low = 0.05, high = 3, log = true}
""")).entries

    def values_of(study, asks):
        pending, seen = [], []
        for _ in range(24):
            while len(pending) < in_flight:
                pending.append(asks(study))
            number, values = pending.pop(0)
            seen.append(values)
            study.tell(number, _objective_of(values))
        return seen

    def ordinary(study):
        trial = study.ask()
        return trial.number, calibrate.suggest(trial, entries)

    def at_once(study):
        running = calibrate.ask(study, entries, calibrate.distributions(entries), calibrate._Leases(study))
        return running.number, running.params

    found = []
    for name, asks in (("ordinary", ordinary), ("at_once", at_once)):
        study = optuna.create_study(storage=f"sqlite:///{tmp_path / name}.db", study_name="calibrate",
                                    sampler=calibrate.make_sampler(sampler, 7))
        found.append(values_of(study, asks))
    assert found[0] == found[1]


def test_a_trial_is_stored_with_its_values_and_lease_in_one_write(tmp_path):
    import sqlalchemy

    from canopia_lab.calibrate import study as calibrate

    entries = space.load_space(_write(tmp_path / "space.toml", TWO_PARAMETERS)).entries
    study = optuna.create_study(storage=f"sqlite:///{tmp_path / 'study.db'}", study_name="calibrate",
                                sampler=calibrate.make_sampler("tpe", 1))
    writes, commits = [], []

    def executed(connection, cursor, statement, *rest):
        writes.append(statement.lstrip().split()[0].upper() in ("INSERT", "UPDATE", "DELETE"))

    def committed(connection):
        if any(writes):
            commits.append(1)
        writes.clear()

    engine = study._storage._backend.engine
    sqlalchemy.event.listen(engine, "before_cursor_execute", executed)
    sqlalchemy.event.listen(engine, "commit", committed)
    running = calibrate.ask(study, entries, calibrate.distributions(entries), calibrate._Leases(study))
    assert len(commits) == 1        # the ordinary ask and suggestions write five times here
    stored = _study(tmp_path).get_trials()[running.number]
    assert stored.state.name == "RUNNING" and stored.params == running.params and len(stored.params) == 2
    assert stored.user_attrs["owner"] == calibrate._owner() and stored.user_attrs["lease"] > 0


@pytest.mark.parametrize("read_before", [True, False])
def test_a_trial_asked_by_another_process_is_finished_here(tmp_path, read_before):
    """A trial a sampler process stored is adopted by the process that runs it: it counts there
    at once (whether or not that process's cache had read it yet), what it writes into the trial
    reaches the storage, and its end is what every later reader finds."""
    from canopia_lab.calibrate import study as calibrate, trial_store

    entries = space.load_space(_write(tmp_path / "space.toml", TWO_PARAMETERS)).entries
    storage = f"sqlite:///{tmp_path / 'study.db'}"
    main = optuna.create_study(storage=storage, study_name="calibrate", sampler=calibrate.make_sampler("tpe", 1))
    if read_before:
        trial_store.Snapshot(main).refresh()
    sampler = optuna.load_study(study_name="calibrate", storage=storage, sampler=calibrate.make_sampler("tpe", 2))
    asked = calibrate.ask(sampler, entries, calibrate.distributions(entries), calibrate._Leases(sampler))
    trial_store.adopt(main, asked.trial_id)
    running = trial_store.Running(main, asked.trial_id, asked.number, asked.params)
    assert [trial.number for trial in trial_store.Snapshot(main).refresh().get_trials()] == [asked.number]
    running.set_user_attr("run", {"seconds": 1.5})
    main.tell(asked.number, 0.25)
    here = trial_store.Snapshot(main).refresh().get_trials()
    assert [(trial.state.name, trial.value) for trial in here] == [("COMPLETE", 0.25)]
    assert counted_trials(main) == 1
    stored = _study(tmp_path).get_trials()
    assert [(trial.state.name, trial.value, trial.params) for trial in stored] == [("COMPLETE", 0.25, asked.params)]
    assert stored[0].user_attrs["run"] == {"seconds": 1.5} and stored[0].datetime_complete is not None


@pytest.mark.parametrize("directions, value", [(1, 0.5), (1, None), (2, [0.5, 2.0])])
def test_a_trials_end_is_recorded_as_a_tell_records_it_in_one_write(tmp_path, directions, value):
    """What finish records (the run's attributes, state, values, end time) is what setting the
    attribute and telling the study record, here and for every later reader, in one write; a
    trial finished already is refused as a tell refuses it."""
    import sqlalchemy

    from canopia_lab.calibrate import study as calibrate, trial_store

    entries = space.load_space(_write(tmp_path / "space.toml", TWO_PARAMETERS)).entries
    found = []
    for name in ("tell", "finish"):
        storage = f"sqlite:///{tmp_path / name}.db"
        study = optuna.create_study(storage=storage, study_name="calibrate", directions=["minimize"] * directions,
                                    sampler=calibrate.make_sampler("tpe", 1))
        running = calibrate.ask(study, entries, calibrate.distributions(entries), calibrate._Leases(study))
        commits = []
        sqlalchemy.event.listen(study._storage._backend.engine, "commit", lambda connection: commits.append(1))
        if name == "tell":
            running.set_user_attr("run", {"seconds": 1.5})
            study.tell(running.number, value, state=None if value is not None else optuna.trial.TrialState.FAIL)
        else:
            trial_store.finish(study, running, value, {"run": {"seconds": 1.5}})
            assert len(commits) == 1
            with pytest.raises((RuntimeError, ValueError)):
                trial_store.finish(study, running, value, {"run": {"seconds": 2.5}})
        later = optuna.load_study(study_name="calibrate", storage=storage)
        for trial in (study.get_trials()[0], later.get_trials()[0]):
            found.append((name, trial.state.name, trial.values, trial.params == running.params,
                          trial.user_attrs["run"], trial.datetime_complete is not None))
    assert [row[1:] for row in found[:2]] == [row[1:] for row in found[2:]]
    assert found[0][1] == ("FAIL" if value is None else "COMPLETE") and found[0][-1]


def test_unseeded_trials_asked_ahead_count_exactly(tmp_path, canopia):
    """Without a seed, sampler processes ask trials ahead: the study still holds exactly the trials
    asked for, every one run once, none left running or queued, all under the main process's lease."""
    path = _write(tmp_path / "space.toml", TWO_PARAMETERS)
    result = _lab("calibrate", EXAMPLE_JULY, "--space", path, "--out", tmp_path / "out", "--trials", 16,
                  "--workers", 2, "--canopia", canopia, "--quiet")
    assert result.returncode == 0 and "Traceback" not in result.stderr, result.stderr
    trials = _study(tmp_path / "out").get_trials()
    assert [trial.number for trial in trials] == list(range(16))
    assert {trial.state.name for trial in trials} == {"COMPLETE"}
    assert len({trial.user_attrs["owner"] for trial in trials}) == 1
    assert len({tuple(sorted(trial.params.items())) for trial in trials}) == 16
    assert len(pd.read_csv(tmp_path / "out" / "trials.csv")) == 16


def test_a_seeds_random_start_is_the_same_with_more_workers(tmp_path, canopia):
    """A seeded study's first ten trials (TPE's random start) are asked in the main process, in
    order, so that they take the values an unbatched study of one worker takes; the sampler
    processes ask the later ones."""
    path = _write(tmp_path / "space.toml", TWO_PARAMETERS)
    found = []
    for workers in (1, 3):
        out = tmp_path / f"out{workers}"
        result = _lab("calibrate", EXAMPLE_JULY, "--space", path, "--out", out, "--trials", 14, "--seed", 4,
                      "--workers", workers, "--canopia", canopia, "--quiet")
        assert result.returncode == 0 and "Traceback" not in result.stderr, result.stderr
        trials = _study(out).get_trials()
        assert len(trials) == 14 and {trial.state.name for trial in trials} == {"COMPLETE"}
        found.append({trial.number: trial.params for trial in trials if trial.number < 10})
    assert found[0] == found[1]
