// Writes a synthetic but plausible forcing month for canopia: July at a
// temperate deciduous broadleaf forest (about 48 N, 300 m above sea level),
// half-hourly, with the optional twelfth column of observed net uptake.
//
//   make_forcing [output_file]      (standard output when no file is named)
//
// The weather is built from a few smooth pieces: the sun's path for the
// latitude and day, a synoptic cycle of fair and unsettled spells that drives
// cloudiness, temperature, humidity, wind and pressure, a diurnal cycle on top,
// rain showers in the unsettled spells, and a simple light and temperature
// response of the forest's carbon uptake. Every random number comes from a
// fixed-seed std::mt19937, whose sequence the C++ standard fixes, and all
// numbers are formatted in the classic locale, so the output is the same on
// every machine.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <locale>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLatitude = 48.0 * kPi / 180.0;
constexpr int kFirstDay = 182;  // 1 July of a year that is not a leap year
constexpr int kDays = 31;
constexpr int kStepsPerDay = 48;

// Uniform numbers in (0, 1) and normal numbers from the standard's fixed generator.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : engine_(seed) {}
    double uniform() { return (static_cast<double>(engine_()) + 0.5) / 4294967296.0; }
    double normal()
    {
        // Box-Muller, written out: the library's distributions may differ between
        // implementations, the engine's sequence may not.
        const double u1 = uniform(), u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }

private:
    std::mt19937 engine_;
};

double saturationVapourPressure(double t_celsius)
{
    return 0.611 * std::exp(17.502 * t_celsius / (t_celsius + 240.97));
}

// Cosine of the solar zenith angle at a day of year and a solar time in hours.
double cosZenith(double day, double hour)
{
    const double declination = 0.409 * std::sin(2.0 * kPi * (day - 81.0) / 365.0);
    const double hour_angle = (hour - 12.0) * kPi / 12.0;
    return std::sin(kLatitude) * std::sin(declination) +
           std::cos(kLatitude) * std::cos(declination) * std::cos(hour_angle);
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct Weather {
    double ta, vpd, wind, gsr, lw_down, rain, pressure, co2, observed;
};

class Month {
public:
    Month() : noise_(20190701u)
    {
        // Random phases of three synoptic waves (periods of 9, 5.5 and 3.3 days)
        // and the times of the showers are drawn once, at the start.
        for (double &phase : phases_)
            phase = 2.0 * kPi * noise_.uniform();
    }

    // Unsettledness of the weather between 0 (fair) and 1 (a frontal spell).
    double unsettled(double t_days) const
    {
        const double s = 0.55 * std::sin(2.0 * kPi * t_days / 9.0 + phases_[0]) +
                         0.30 * std::sin(2.0 * kPi * t_days / 5.5 + phases_[1]) +
                         0.20 * std::sin(2.0 * kPi * t_days / 3.3 + phases_[2]);
        return clamp(0.5 + 0.6 * s, 0.0, 1.0);
    }

    Weather at(int day, int hour, int minute)
    {
        const double clock = hour + minute / 60.0;
        // A record describes the half hour that ends at its time stamp: use the middle.
        const double mid = clock - 0.25;
        const double t_days = (day - kFirstDay) + mid / 24.0;
        const double u = unsettled(t_days);

        // Cloudiness follows the spells, with half-hourly flicker of passing clouds.
        cloud_noise_ = 0.85 * cloud_noise_ + 0.15 * noise_.normal();
        const double cloud = clamp(0.1 + 0.8 * u + 0.25 * cloud_noise_, 0.0, 1.0);

        Weather w{};
        const double mu = cosZenith(day, mid);
        const double clear_sky =
            mu > 0 ? 1360.0 * 0.75 * mu * std::pow(0.75, 1.0 / std::max(mu, 0.05) - 1.0) : 0.0;
        w.gsr = clear_sky * (1.0 - 0.72 * std::pow(cloud, 1.5));

        // Air temperature: a synoptic level (warm in fair spells) and a diurnal
        // wave whose amplitude grows with sunshine; minimum before sunrise,
        // maximum in mid-afternoon.
        temp_noise_ = 0.9 * temp_noise_ + 0.1 * noise_.normal();
        const double level = 20.5 - 5.0 * u + 0.6 * std::sin(2.0 * kPi * t_days / 31.0) + 0.8 * temp_noise_;
        const double amplitude = 3.0 + 4.5 * (1.0 - cloud);
        w.ta = level + amplitude * std::sin(2.0 * kPi * (mid - 9.0) / 24.0);

        // Relative humidity: high at night and in unsettled spells.
        const double rh =
            clamp(0.58 + 0.22 * u - 0.2 * std::sin(2.0 * kPi * (mid - 9.0) / 24.0) + 0.03 * noise_.normal(),
                  0.3, 0.97);
        w.vpd = saturationVapourPressure(w.ta) * (1.0 - rh);

        // Wind at the reference height: stronger in the day and in frontal spells.
        wind_noise_ = 0.8 * wind_noise_ + 0.2 * noise_.normal();
        w.wind = std::max(0.3, 1.6 + 1.8 * u + 0.9 * std::max(0.0, std::sin(2.0 * kPi * (mid - 8.0) / 24.0)) +
                                   0.5 * wind_noise_);

        // Long-wave radiation from the air temperature and the cloud cover.
        const double tk = w.ta + 273.15;
        const double emissivity = 0.72 + 0.22 * cloud;
        w.lw_down = emissivity * 5.67e-8 * tk * tk * tk * tk;

        // Rain: showers start at random in unsettled weather, more often in the
        // afternoon, and last a few half hours.
        if (shower_left_ == 0) {
            const double chance = 0.04 * u * u + (mid > 13 && mid < 20 ? 0.04 * u : 0.0);
            if (noise_.uniform() < chance) {
                shower_left_ = 1 + static_cast<int>(noise_.uniform() * 6.0);
                shower_rate_ = 0.3 + 5.0 * std::pow(noise_.uniform(), 2.0);
            }
        }
        if (shower_left_ > 0) {
            w.rain = shower_rate_ * (0.5 + noise_.uniform());
            --shower_left_;
        }

        // Pressure falls in the frontal spells.
        w.pressure = 98.6 - 0.9 * (u - 0.5) + 0.05 * std::sin(2.0 * kPi * (mid - 4.0) / 12.0);

        // CO2: builds up in the calm night, drawn down by the forest in the day.
        const double night = mu > 0 ? 0.0 : 1.0;
        co2_ = co2_ + 0.3 * ((410.0 + night * 22.0 / std::max(w.wind, 0.8) - 6.0 * mu) - co2_);
        w.co2 = co2_;

        // Net uptake of a closed deciduous canopy: light-saturating gross
        // uptake, reduced by a dry atmosphere, minus respiration; a tenth of the
        // records are missing, as in real flux data.
        const double par = 2.0 * w.gsr;
        const double gross = 32.0 * par / (par + 700.0) * std::exp(-0.35 * std::max(0.0, w.vpd - 1.0));
        const double respiration = 3.2 * std::pow(2.0, (w.ta - 15.0) / 10.0);
        w.observed = gross - respiration + 1.2 * noise_.normal();
        if (noise_.uniform() < 0.1)
            w.observed = -9999.9;
        return w;
    }

private:
    Noise noise_;
    double phases_[3] = {0, 0, 0};
    double cloud_noise_ = 0, temp_noise_ = 0, wind_noise_ = 0;
    int shower_left_ = 0;
    double shower_rate_ = 0;
    double co2_ = 420;
};

void writeMonth(std::ostream &out)
{
    out.imbue(std::locale::classic());
    out << "# canopia forcing file: synthetic July at a temperate deciduous broadleaf forest\n"
           "#   (about 48 N, 300 m above sea level), made by examples/make_forcing; not measured data.\n"
           "# Columns: day of year, hour, minute (end of the half hour), air temperature (C),\n"
           "#   vapour pressure deficit (kPa), wind speed (m s-1), global radiation (W m-2),\n"
           "#   downward long-wave radiation (W m-2), precipitation (mm h-1), air pressure (kPa),\n"
           "#   CO2 (umol mol-1), net carbon uptake (umol m-2 s-1; -9999.9 missing)\n";
    Month month;
    out << std::fixed;
    for (int day = kFirstDay; day < kFirstDay + kDays; ++day) {
        for (int step = 0; step < kStepsPerDay; ++step) {
            // Time stamps 00:00 to 23:30 of each day of July.
            const int hour = step / 2, minute = (step % 2) * 30;
            const Weather w = month.at(day, hour, minute);
            out << day << ' ' << hour << ' ' << minute << ' ' << std::setprecision(2) << w.ta << ' '
                << std::setprecision(3) << w.vpd << ' ' << std::setprecision(2) << w.wind << ' '
                << std::setprecision(1) << w.gsr << ' ' << w.lw_down << ' ' << std::setprecision(2) << w.rain
                << ' ' << w.pressure << ' ' << w.co2 << ' ';
            if (w.observed == -9999.9)
                out << std::setprecision(1) << w.observed;
            else
                out << std::setprecision(2) << w.observed;
            out << '\n';
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        std::ofstream file(argv[1], std::ios::binary);
        if (!file) {
            std::cerr << "make_forcing: cannot create " << argv[1] << '\n';
            return 1;
        }
        writeMonth(file);
        return file ? 0 : 1;
    }
    writeMonth(std::cout);
    return std::cout ? 0 : 1;
}
