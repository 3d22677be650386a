#pragma once
// The physical constants of the model, each defined once. The values are the
// model's own (its tables depend on every digit), not the latest measured ones.

// Radiation and air.
inline constexpr double kStefanBoltzmann = 5.6697e-8;  // W m-2 K-4
inline constexpr double kAirHeatCapacity = 1010;       // J kg-1 K-1, at constant pressure
inline constexpr double kMolarMassAir = 0.028964;      // kg mol-1
inline constexpr double kMolarMassWater = 0.018016;    // kg mol-1
inline constexpr double kFreezing = 273.15;            // K at 0 C
inline constexpr double kGravity = 9.8;                // m s-2
// Specific humidity per vapour pressure over pressure: the molar mass of water
// over that of air, as the model has always rounded it (not kMolarMassWater /
// kMolarMassAir, which differs in the fifth digit).
inline constexpr double kWaterAirMassRatio = 0.622;
inline constexpr double kDryAirGasConstant = 0.287058;  // kJ kg-1 K-1 (air density from kPa and K)

// Water and plant tissue.
inline constexpr double kLatentHeat = 2264700;            // J kg-1, vaporisation of water
inline constexpr double kWaterVapourGasConstant = 461.5;  // J kg-1 K-1
inline constexpr double kWaterHeatCapacity = 4180;        // J kg-1 K-1
inline constexpr double kDryTissueHeatCapacity = 1920;    // J kg-1 K-1, dry plant matter

// Soil materials: volumetric heat capacities (J m-3 K-1), thermal
// conductivities (W m-1 K-1) and the density of root solids (kg m-3).
inline constexpr double kCvWater = 4180000, kCvRootSolids = 2496000, kCvMineral = 2252500;
inline constexpr double kLambdaWater = 0.56, kLambdaMineral = 2.5, kLambdaAir = 0.024;
inline constexpr double kRootDensity = 1300;

// Carbon and time.
inline constexpr double kCarbonPerMicromole =
    1.2e-8;  // kgC per umol C: a CO2 flux times seconds to a pool change
inline constexpr double kGasConstantTimes298 = 2.477572;  // kJ mol-1, 298 K times the gas constant
inline constexpr double kSecondsPerDay = 86400;
inline constexpr double kSecondsPerYear = 31536000;

// Ice and snow.
inline constexpr double kLatentHeatOfFusion = 333700;               // J kg-1
inline constexpr double kIceHeatCapacity = 2106;                    // J kg-1 K-1
inline constexpr double kLambdaIce = 2.29, kLambdaSnowAir = 0.023;  // W m-1 K-1
