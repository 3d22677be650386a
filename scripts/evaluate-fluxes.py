#!/usr/bin/python3
"""Compares a canopia run with the measured fluxes of the same half-hours.

    /usr/bin/python3 scripts/evaluate-fluxes.py OUTPUT_DIR [FLUXNET_CSV]

OUTPUT_DIR holds the tables of a run on a forcing made from FLUXNET_CSV
(default ../shared/data/se-svb-2019-fluxnet.csv beside the clone). Only
measured half-hours (QC 0) count. The site table carries the ecosystem's
fluxes: its sensible heat is the tree layer's exchange with the reference
height (everything below passes through the canopy air), its latent heat the
evaporation and transpiration of foliage and stems of every canopy layer, and
net uptake is gross production minus total respiration (-NEE). Prints r2,
RMSE and bias (model - measured) of each flux, and fails when any table holds
a value that is not a finite number.
"""
import math
import pathlib
import sys

import numpy as np
import pandas as pd


def read_table(path):
    """The data rows of a canopia table ('#' lines are its header) as numbers."""
    with open(path) as f:
        rows = [[float(x) for x in line.split(',')] for line in f if line.strip() and not line.startswith('#')]
    return pd.DataFrame(rows)


def scores(model, measured):
    ok = measured.notna() & model.notna()
    m, o = model[ok], measured[ok]
    r = np.corrcoef(m, o)[0, 1]
    return {'n': int(ok.sum()), 'r': r, 'r2': r * r,
            'rmse': math.sqrt(((m - o) ** 2).mean()), 'bias': (m - o).mean()}


def main():
    out = pathlib.Path(sys.argv[1])
    here = pathlib.Path(__file__).resolve().parent.parent
    fluxnet = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else here.parent / 'shared/data/se-svb-2019-fluxnet.csv'

    bad = []
    for table in sorted(out.glob('*.csv')):
        values = read_table(table).to_numpy(dtype=float)
        if values.size and not np.isfinite(values).all():
            bad.append(table.name)

    site = read_table(out / 'site.csv')
    site.columns = ['day', 'hour', 'minute', 'gpp', 'resp', 'H', 'LE']
    site['key'] = site.day.astype(int) * 1440 + site.hour.astype(int) * 60 + site.minute.astype(int)

    obs = pd.read_csv(fluxnet)
    end = pd.to_datetime(obs.TIMESTAMP_END.astype(str), format='%Y%m%d%H%M')
    start = pd.to_datetime(obs.TIMESTAMP_START.astype(str), format='%Y%m%d%H%M')
    # canopia stamps a record with the end of its interval; a record that ends
    # at midnight belongs to the day it ends (hour 0 of the next day).
    obs['key'] = end.dt.dayofyear * 1440 + end.dt.hour * 60 + end.dt.minute
    obs.loc[end.dt.year != start.dt.year, 'key'] = -1
    for name, column in (('uptake', 'NEE_VUT_REF'), ('H', 'H_F_MDS'), ('LE', 'LE_F_MDS')):
        value = obs[column].where((obs[column + '_QC'] == 0) & (obs[column] > -9990))
        obs['obs_' + name] = -value if name == 'uptake' else value
    both = site.merge(obs[['key', 'obs_uptake', 'obs_H', 'obs_LE']], on='key', how='inner')
    both['uptake'] = both.gpp - both.resp

    print(f'{out}: {len(site)} rows, {len(both)} matched')
    print(f"{'flux':8} {'n':>6} {'r':>7} {'r2':>7} {'RMSE':>8} {'bias':>8}")
    for name, unit in (('uptake', 'umol m-2 s-1'), ('H', 'W m-2'), ('LE', 'W m-2')):
        s = scores(both[name], both['obs_' + name])
        print(f"{name:8} {s['n']:6d} {s['r']:7.3f} {s['r2']:7.3f} {s['rmse']:8.2f} {s['bias']:8.2f}  {unit}")
    print('tables with values that are not finite: ' + (', '.join(bad) if bad else 'none'))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
