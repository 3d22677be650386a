#pragma once
// Where the sun stands and how much of the global radiation comes straight
// from it: what a canopy's extinction of direct light needs when the forcing
// gives only the global radiation.
#include <algorithm>
#include <cmath>

inline constexpr double kSunPi = 3.14159265358979323846;

struct SitePlace {
    double latitude = 45;   // degrees north
    double longitude = 0;   // degrees east
    double utc_offset = 0;  // hours the forcing's clock runs ahead of UTC
};

// The sine of the sun's elevation at `day` of the year (1 on 1 January, with
// its fraction of the day) in the forcing's clock time `hours`. Declination and
// equation of time by the Fourier series of Spencer (1971), Search 2(5), 172.
inline double sunElevationSine(const SitePlace &place, double day, double hours)
{
    const double kDegree = kSunPi / 180;
    const double g = 2 * kSunPi * (day - 1 + (hours - 12) / 24) / 365;
    const double declination = 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) -
                               0.006758 * std::cos(2 * g) + 0.000907 * std::sin(2 * g) -
                               0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);
    const double time_equation_minutes =
        229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) - 0.014615 * std::cos(2 * g) -
                  0.040849 * std::sin(2 * g));
    const double solar_hours = hours - place.utc_offset + place.longitude / 15 + time_equation_minutes / 60;
    const double hour_angle = 15 * (solar_hours - 12) * kDegree;
    const double latitude = place.latitude * kDegree;
    return std::sin(latitude) * std::sin(declination) +
           std::cos(latitude) * std::cos(declination) * std::cos(hour_angle);
}

// The sine of the elevation below which the sun counts as this high: the
// beam's path through a canopy and the clearness index would grow without
// bound towards the horizon (about 2.9 degrees).
inline constexpr double kLowestSunSine = 0.05;

// The share of the global radiation `global` (W m-2) that comes straight from
// the sun standing at elevation sine `sun_sine` on `day`: one less the
// diffuse fraction of Erbs, Klein and Duffie (1982), Solar Energy 28, 293-302,
// of the clearness index (global over the radiation at the top of the
// atmosphere on a horizontal surface). A sun on or below the horizon sends no
// beam.
inline double beamShare(double global, double sun_sine, double day)
{
    if (!(sun_sine > 0) || !(global > 0))
        return 0;
    const double top =
        1361 * (1 + 0.033 * std::cos(2 * kSunPi * day / 365)) * std::max(sun_sine, kLowestSunSine);
    const double kt = global / top;
    double diffuse;
    if (kt <= 0.22)
        diffuse = 1 - 0.09 * kt;
    else if (kt <= 0.8)
        diffuse = 0.9511 + kt * (-0.1604 + kt * (4.388 + kt * (-16.638 + kt * 12.336)));
    else
        diffuse = 0.165;
    return std::clamp(1 - diffuse, 0.0, 1.0);
}
