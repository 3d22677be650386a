"""Formulas for the quantities a site file may lack: humidity, pressure, long-wave radiation.

All functions take and return numpy arrays; temperatures in C, vapour pressures in hPa,
pressure in kPa, radiation in W m-2.

Long-wave radiation (when the file has none):
    LW = eps * sigma * T^4,  eps = c + (1 - c) * eps_clear
with the clear-sky emissivity of Brutsaert (1975), eps_clear = 1.24 (e / T)^(1/7) (e in hPa,
T in K), and the cloud fraction of Crawford and Duchon (1999), c = 1 - SW_IN / SW_clear,
clipped to 0..1. SW_clear = (0.75 + 2e-5 z) * S0 * (1 + 0.033 cos(2 pi doy / 365)) * sin(h),
the clear-sky transmissivity of FAO-56 (z the elevation, 0 when unknown) and h the sun's
elevation at the middle of the record (Spencer's declination and equation of time). The
cloudiness is computed while the sun is more than 10 degrees high; at night and near sunrise
and sunset the last such value holds (the first one before the first day).
"""

from __future__ import annotations

from typing import TYPE_CHECKING, TypeVar

import numpy as np

if TYPE_CHECKING:
    import pandas as pd

# Each formula takes plain numbers or arrays of them and gives what it was given.
Values = TypeVar("Values", np.ndarray, float)

STEFAN_BOLTZMANN = 5.670374e-8
SOLAR_CONSTANT = 1361.0
FREEZING_K = 273.15
CLOUD_SUN_ELEVATION = 10.0     # degrees: below it SW_IN / SW_clear is too noisy to give cloudiness


def saturation_vapour_pressure(ta: Values) -> Values:
    """hPa over water at ta (C), Tetens' formula."""
    return 6.1078 * np.exp(17.27 * ta / (ta + 237.3))


def vpd_from_rh(ta: Values, rh: Values) -> Values:
    """VPD (hPa) from air temperature (C) and relative humidity (%), RH clipped to 0..100."""
    return saturation_vapour_pressure(ta) * (1.0 - np.clip(rh, 0.0, 100.0) / 100.0)


def vpd_from_vapour_pressure(ta: Values, ea: Values) -> Values:
    """VPD (hPa) from air temperature (C) and vapour pressure (hPa); never below 0."""
    return np.maximum(saturation_vapour_pressure(ta) - ea, 0.0)


def vpd_from_specific_humidity(ta: Values, q: Values,
                               pa: Values) -> Values:
    """VPD (hPa) from specific humidity (kg kg-1) and pressure (kPa); never below 0."""
    e = q * pa * 10.0 / (0.622 + 0.378 * q)
    return np.maximum(saturation_vapour_pressure(ta) - e, 0.0)


def barometric_pressure(elevation: Values) -> Values:
    """kPa at an elevation (m): the standard atmosphere's barometric formula."""
    return 101.325 * (1.0 - 2.25577e-5 * elevation) ** 5.25588


def solar_elevation(times: pd.DatetimeIndex, latitude: float, longitude: float, utc_offset: float) -> np.ndarray:
    """Degrees above the horizon at local standard times (a DatetimeIndex) of a site."""
    day = times.dayofyear.to_numpy().astype(float)
    hour = (times.hour + times.minute / 60.0 + times.second / 3600.0).to_numpy()
    gamma = 2.0 * np.pi / 365.0 * (day - 1.0 + (hour - 12.0) / 24.0)
    declination = (0.006918 - 0.399912 * np.cos(gamma) + 0.070257 * np.sin(gamma)
                   - 0.006758 * np.cos(2 * gamma) + 0.000907 * np.sin(2 * gamma)
                   - 0.002697 * np.cos(3 * gamma) + 0.00148 * np.sin(3 * gamma))
    equation_of_time = 229.18 * (0.000075 + 0.001868 * np.cos(gamma) - 0.032077 * np.sin(gamma)
                                 - 0.014615 * np.cos(2 * gamma) - 0.040849 * np.sin(2 * gamma))
    solar_minutes = hour * 60.0 + equation_of_time + 4.0 * longitude - 60.0 * utc_offset
    hour_angle = np.radians(solar_minutes / 4.0 - 180.0)
    phi = np.radians(latitude)
    sine = np.sin(phi) * np.sin(declination) + np.cos(phi) * np.cos(declination) * np.cos(hour_angle)
    return np.degrees(np.arcsin(np.clip(sine, -1.0, 1.0)))


def clear_sky_shortwave(times: pd.DatetimeIndex, latitude: float, longitude: float, utc_offset: float,
                        elevation: float = 0.0) -> tuple[np.ndarray, np.ndarray]:
    """W m-2 on a horizontal surface under a clear sky (FAO-56 transmissivity)."""
    height = solar_elevation(times, latitude, longitude, utc_offset)
    day = times.dayofyear.to_numpy().astype(float)
    top = SOLAR_CONSTANT * (1.0 + 0.033 * np.cos(2.0 * np.pi * day / 365.0))
    return (0.75 + 2e-5 * elevation) * top * np.maximum(np.sin(np.radians(height)), 0.0), height


def cloud_fraction(sw_in: np.ndarray, sw_clear: np.ndarray, sun_height: np.ndarray) -> np.ndarray | None:
    """Crawford-Duchon cloudiness while the sun is high enough, carried through the night."""
    cloud = np.full(len(sw_in), np.nan)
    day = (sun_height > CLOUD_SUN_ELEVATION) & (sw_clear > 0) & np.isfinite(sw_in)
    cloud[day] = np.clip(1.0 - sw_in[day] / sw_clear[day], 0.0, 1.0)
    if not day.any():
        return None
    filled = np.copy(cloud)
    last = cloud[np.argmax(day)]          # before the first daytime value: that value
    for index in range(len(filled)):
        if np.isnan(filled[index]):
            filled[index] = last
        else:
            last = filled[index]
    return filled


def longwave_estimate(ta: Values, vpd: Values,
                      cloud: Values) -> Values:
    """Downward long-wave (W m-2) from air temperature (C), VPD (hPa) and cloud fraction."""
    kelvin = ta + FREEZING_K
    vapour = np.maximum(saturation_vapour_pressure(ta) - vpd, 0.01)
    clear = 1.24 * (vapour / kelvin) ** (1.0 / 7.0)
    emissivity = cloud + (1.0 - cloud) * clear
    return emissivity * STEFAN_BOLTZMANN * kelvin ** 4


# Globally averaged marine surface annual mean CO2 (umol mol-1), NOAA Global Monitoring
# Laboratory (Lan, Tans and Thoning, "Trends in globally averaged CO2 determined from NOAA
# Global Monitoring Laboratory measurements", gml.noaa.gov/ccgg/trends/gl_data.html).
GLOBAL_CO2 = {
    1980: 338.91, 1981: 340.11, 1982: 340.86, 1983: 342.53, 1984: 344.07, 1985: 345.54, 1986: 346.97,
    1987: 348.68, 1988: 351.16, 1989: 352.78, 1990: 354.05, 1991: 355.39, 1992: 356.09, 1993: 356.83,
    1994: 358.33, 1995: 360.17, 1996: 361.93, 1997: 363.05, 1998: 365.70, 1999: 367.80, 2000: 368.96,
    2001: 370.57, 2002: 372.58, 2003: 375.14, 2004: 376.95, 2005: 378.98, 2006: 381.15, 2007: 382.90,
    2008: 385.02, 2009: 386.50, 2010: 388.76, 2011: 390.63, 2012: 392.65, 2013: 395.40, 2014: 397.34,
    2015: 399.65, 2016: 403.06, 2017: 405.22, 2018: 407.61, 2019: 410.07, 2020: 412.44, 2021: 414.70,
    2022: 417.07, 2023: 419.31, 2024: 422.79,
}
TREND_YEARS = 10     # outside the table: the nearest year plus the mean growth of this many years at that end


def global_co2(years: np.ndarray) -> np.ndarray:
    """The global annual mean CO2 (umol mol-1) of each year; outside the table the nearest
    year's value moved by the mean yearly growth of the TREND_YEARS years at that end."""
    first, last = min(GLOBAL_CO2), max(GLOBAL_CO2)
    early = (GLOBAL_CO2[first + TREND_YEARS] - GLOBAL_CO2[first]) / TREND_YEARS
    late = (GLOBAL_CO2[last] - GLOBAL_CO2[last - TREND_YEARS]) / TREND_YEARS
    years = np.asarray(years, dtype=int)
    inside = np.clip(years, first, last)
    values = np.array([GLOBAL_CO2[year] for year in inside], dtype=float)
    return values + np.where(years > last, (years - last) * late, 0.0) + np.where(years < first,
                                                                                  (years - first) * early, 0.0)
