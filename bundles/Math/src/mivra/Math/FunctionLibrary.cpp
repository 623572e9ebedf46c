// The function library of the modelling language. The static members named sin, min, pow ...
// hide the C library inside the class: every call below is qualified with std::.

#include "mivra/Math/Functions.h"

#include "mivra/Math/Kernels.h"

#include <cmath>

namespace Mivra::Math {

double Functions::sin(double x) { return std::sin(x); }
double Functions::cos(double x) { return std::cos(x); }
double Functions::tan(double x) { return std::tan(x); }
double Functions::arcsin(double x) { return std::asin(Kernels::clampUnit(x)); }
double Functions::arccos(double x) { return std::acos(Kernels::clampUnit(x)); }
double Functions::arctan(double x) { return std::atan(x); }
double Functions::arctan2(double y, double x) { return std::atan2(y, x); }
double Functions::sqrt(double x) { return std::sqrt(x); }
double Functions::pow(double base, double exponent) { return std::pow(base, exponent); }

double Functions::sum(const std::vector<double>& values) {
    double total = 0.0;
    for (double value : values) total += value;
    return total;
}

double Functions::mean(const std::vector<double>& values) {
    if (values.empty()) return 0.0;
    return sum(values) / static_cast<double>(values.size());
}

// The middle position of the list as given, which is the median only of a sorted list.
double Functions::median(const std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n == 0) return 0.0;
    if (n == 1) return values[0];
    if (n % 2 == 1) return values[n / 2];
    return (0.0 + values[n / 2 - 1] + values[n / 2]) * 0.5;
}

double Functions::harmonicMean(const std::vector<double>& values) {
    double reciprocals = 0.0;
    for (double value : values) {
        if (std::fabs(value) < Kernels::kShortTolerance) return 0.0;
        reciprocals += 1.0 / value;
    }
    return static_cast<double>(values.size()) / reciprocals;
}

// A NaN first value stays; a later NaN never compares smaller (or greater).
double Functions::min(const std::vector<double>& values) {
    if (values.empty()) return 0.0;
    double result = values[0];
    for (double value : values)
        if (value < result) result = value;
    return result;
}

double Functions::max(const std::vector<double>& values) {
    if (values.empty()) return 0.0;
    double result = values[0];
    for (double value : values)
        if (value > result) result = value;
    return result;
}

bool Functions::equals_approx(double a, double b) { return std::fabs(a - b) < Kernels::kShortTolerance; }

}  // namespace Mivra::Math
