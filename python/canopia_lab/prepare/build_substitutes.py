"""The fourth step of prepare's build: each meteorological quantity from its column, a --set
constant or a substitute (VPD from humidity, pressure from elevation, long-wave estimated, the
global CO2, no rain), or the problem of lacking it."""

from __future__ import annotations

import numpy as np
import pandas as pd

from ..common.errors import InputError
from . import meteo, units
from .build_gaps import GapFilling
from .build_state import SUPPLY, candidate_names


class Substitution(GapFilling):
    """Each meteorological quantity from its column, a constant or a substitute."""

    def _constant(self, quantity: str, value: float, why: str) -> np.ndarray:
        self.substitutions[quantity] = len(self.full_end)
        self.origins[quantity] = why
        self.notes.append(f"{quantity}: {why} for all {len(self.full_end)} records.")
        return np.full(len(self.full_end), float(value))

    def _meteorology(self, quantity: str) -> np.ndarray | None:
        found = self._column(quantity)
        setting = self.options.settings.get(quantity)
        if found:
            column, values, unit = found
            if setting is not None:
                self.notes.append(f"--set {quantity}={setting:g} not used: the file has column {column}.")
            self.origins[quantity] = f"{column} ({unit})"
            return self._fill(quantity, column, values)
        if setting is not None:
            return self._constant(quantity, setting, f"constant {setting:g} (--set {quantity}={setting:g})")
        if self.options.columns.get(quantity):      # named but absent: already a problem
            return np.full(len(self.full_end), np.nan)
        return None

    def _substitute(self, quantity: str, frame: pd.DataFrame) -> np.ndarray:
        if quantity == "VPD":
            found = self._humidity(frame)
            if found is not None:
                return found
        if quantity == "PA":
            elevation = self.info.number("elevation")
            if elevation is not None:
                self.substitutions["PA"] = len(frame)
                self.origins["PA"] = f"barometric formula at {elevation:g} m (from {self.info.where('elevation')})"
                self.notes.append(f"PA: {meteo.barometric_pressure(elevation):.2f} kPa from the barometric formula at "
                                  f"{elevation:g} m ({self.info.where('elevation')}) for all {len(frame)} records.")
                return np.full(len(frame), meteo.barometric_pressure(elevation))
        if quantity == "LW_IN":
            return self._longwave(frame)
        if quantity == "CO2":
            return self._global_co2(frame)
        if quantity == "P":
            return self._no_rain(frame)
        supply = SUPPLY[quantity]
        offer = self._offer(quantity)
        self.problems.append(f"{quantity}: the file has no column for it (looked for "
                             f"{candidate_names(self.site.layout, quantity)}); {offer}; else {supply}.")
        return np.full(len(frame), np.nan)

    def _humidity(self, frame: pd.DataFrame) -> np.ndarray | None:
        """VPD from relative humidity, vapour pressure or specific humidity, whichever the file has
        (in that order, or the one a column option names)."""
        ta = frame["TA"].to_numpy()
        sources = (("RH", "relative humidity", lambda rh: meteo.vpd_from_rh(ta, rh)),
                   ("EA", "vapour pressure", lambda ea: meteo.vpd_from_vapour_pressure(ta, ea)),
                   ("QAIR", "specific humidity", lambda q: meteo.vpd_from_specific_humidity(ta, q,
                                                                                            frame["PA"].to_numpy())))
        named = [source for source in sources if self.options.columns.get(source[0])]
        for source, what, derive in named or sources:
            found = self._column(source)
            if not found:
                continue
            column, values, unit = found
            if source == "EA" and not self._plausible_vapour_pressure(column, values, unit, ta):
                return np.full(len(frame), np.nan)
            values = self._fill(source, column, values)
            needed = ["TA"] + (["PA"] if source == "QAIR" else [])
            if np.isnan(values).any() or frame[needed].isna().any().any():
                return np.full(len(frame), np.nan)
            self.substitutions["VPD"] = len(frame)
            self.origins["VPD"] = f"from {column} ({unit}, {what}) and air temperature (Tetens)"
            self.notes.append(f"VPD: computed from {column} and TA ({what}, {unit}) for all {len(frame)} records.")
            return derive(values)
        return None

    def _plausible_vapour_pressure(self, column: str, values: np.ndarray, unit: str, ta: np.ndarray) -> bool:
        """Vapour pressure above saturation, or far below it everywhere, means the unit is wrong."""
        saturation = meteo.saturation_vapour_pressure(ta)
        both = np.isfinite(values) & np.isfinite(saturation)
        if not both.any():
            return True
        ratio = values[both] / saturation[both]
        if (ratio > 1.2).mean() > 0.05 or np.median(ratio) < 0.03:
            given = vapour_pressure_scale(unit)
            fits = [candidate for candidate in ("hPa", "kPa", "Pa")
                    if units.normalise(candidate) != units.normalise(unit)
                    and 0.03 <= np.median(ratio * vapour_pressure_scale(candidate) / given) <= 1.2]
            self.problems.append(f"EA ({column}, read as {unit}): the vapour pressure is "
                                 f"{np.median(ratio) * 100:.0f} % of saturation at the median, impossible for air"
                                 + (f"; the values fit {fits[0]}: --ea {column}:{fits[0]}" if fits else "") + ".")
            return False
        return True

    def _no_rain(self, frame: pd.DataFrame) -> np.ndarray:
        """No rain for a file without a precipitation column (eddy-covariance processing output
        often has none), said loudly: the soil then gets no water from above."""
        self.substitutions["P"] = len(frame)
        self.origins["P"] = "none in the file: no rain assumed (0)"
        self.conversions.pop("P", None)
        self.notes.append(f"P: the file has no precipitation (looked for {candidate_names(self.site.layout, 'P')}); "
                          f"no rain is assumed for all {len(frame)} records, so the soil water and the water "
                          "budget lack it; --set P=MM_PER_RECORD, --p COLUMN[:UNIT] or a file with rain for the "
                          "site's own.")
        return np.zeros(len(frame))

    def _global_co2(self, frame: pd.DataFrame) -> np.ndarray:
        """The global annual mean of each record's year (by its middle) for a file without CO2."""
        years = (pd.DatetimeIndex(frame["END"]) - self.step / 2).year.to_numpy()
        values = meteo.global_co2(years)
        first, last = min(meteo.GLOBAL_CO2), max(meteo.GLOBAL_CO2)
        outside = sorted({int(year) for year in years if not first <= year <= last})
        extrapolated = (f"; {', '.join(map(str, outside))} beyond the table ({first}-{last}): the nearest year "
                        f"plus the mean growth of the table's {meteo.TREND_YEARS} years at that end" if outside else "")
        by_year = ", ".join(f"{int(year)} {value:.2f}" for year, value in
                            sorted(set(zip(years.tolist(), np.round(values, 2).tolist()))))
        self.substitutions["CO2"] = len(frame)
        self.origins["CO2"] = f"global annual mean (NOAA marine surface): {by_year}{extrapolated}"
        self.notes.append(f"CO2: the file has none (looked for {candidate_names(self.site.layout, 'CO2')}); the "
                          f"global annual mean of NOAA's marine surface sites for all {len(frame)} records "
                          f"({by_year} umol mol-1{extrapolated}); --set CO2=PPM for another value.")
        return values

    def _longwave(self, frame: pd.DataFrame) -> np.ndarray:
        needed = {"latitude": "--lat DEG", "longitude": "--lon DEG", "utc_offset": "--utc-offset HOURS"}
        lacking = [flag for key, flag in needed.items() if self.info.get(key) is None]
        if lacking:
            self.problems.append(
                "LW_IN: the file has no long-wave column (looked for "
                f"{candidate_names(self.site.layout, 'LW_IN')}); to estimate it from TA, humidity and the "
                f"cloudiness of SW_IN prepare needs the site's position and time zone: pass {', '.join(lacking)} "
                "(or --site-info FILE), or --set LW_IN=W_M2.")
            return np.full(len(frame), np.nan)
        if frame[["TA", "VPD", "SW_IN"]].isna().any().any():
            return np.full(len(frame), np.nan)
        latitude, longitude = self.info.number("latitude"), self.info.number("longitude")
        offset, elevation = self.info.number("utc_offset"), self.info.number("elevation") or 0.0
        assert latitude is not None and longitude is not None and offset is not None  # lacking is empty
        middle = pd.DatetimeIndex(frame["END"]) - self.step / 2
        clear, height = meteo.clear_sky_shortwave(middle, latitude, longitude, offset, elevation)
        cloud = meteo.cloud_fraction(frame["SW_IN"].to_numpy(), clear, height)
        if cloud is None:
            self.problems.append("LW_IN: the sun is never 10 degrees high in the file; the cloudiness for the "
                                 "long-wave estimate is unknown: pass --set LW_IN=W_M2.")
            return np.full(len(frame), np.nan)
        self.substitutions["LW_IN"] = len(frame)
        self.origins["LW_IN"] = (f"estimated: Brutsaert clear-sky emissivity, Crawford-Duchon cloudiness from SW_IN "
                                 f"(site {latitude:g} N {longitude:g} E, UTC{offset:+g})")
        self.notes.append(f"LW_IN: estimated for all {len(frame)} records from TA, VPD and the cloudiness of SW_IN "
                          f"(Brutsaert, Crawford-Duchon; {latitude:g} N {longitude:g} E, UTC{offset:+g}, from "
                          f"{self.info.where('latitude')}); mean cloud fraction {np.mean(cloud):.2f}.")
        return meteo.longwave_estimate(frame["TA"].to_numpy(), frame["VPD"].to_numpy(), cloud)


def vapour_pressure_scale(unit: str) -> float:
    """The factor from a vapour-pressure unit prepare knows to hPa."""
    conversion = units.known("EA", unit, 1)
    if conversion is None:
        raise InputError(f"EA: unit {unit} is not a vapour-pressure unit prepare knows.")
    return conversion.scale
