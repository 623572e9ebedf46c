#pragma once
// Hand-written behaviour of the test bundle, called by its generated bindings and adapters.

#include "mivra/Testbed/Vec.h"

#include <memory>
#include <string>
#include <vector>

namespace Mivra::Testbed {

double sumOf(const std::vector<double>& values);
std::string describe(Vec& vec);

std::shared_ptr<Vec> operator+(const std::shared_ptr<Vec>& a, const std::shared_ptr<Vec>& b);
std::shared_ptr<Vec> operator*(double s, const std::shared_ptr<Vec>& v);
double operator*(const std::shared_ptr<Vec>& a, const std::shared_ptr<Vec>& b);
std::shared_ptr<Vec> operator-(const std::shared_ptr<Vec>& v);

}  // namespace Mivra::Testbed
