/*
 * Implements the arithmetic behind the Vec, Vec3 and Node test classes. Operations that yield a
 * Vec build a new one through fromXY and leave their operands unchanged; reset is the one that
 * modifies its Vec.
 */
#include "mivra/Testbed/Hand.h"

#include "mivra/Testbed/Node.h"
#include "mivra/Testbed/Vec.h"
#include "mivra/Testbed/Vec3.h"

#include <cmath>

namespace Mivra::Testbed {

double sumOf(const std::vector<double>& values) {
    double total = 0.0;
    for (double v : values) total += v;
    return total;
}

std::string describe(Vec& vec) {
    return "Vec(" + std::to_string(vec.m_x) + ", " + std::to_string(vec.m_y) + ")";
}

std::shared_ptr<Vec> Vec::fromXY(double x, double y) {
    auto v = std::make_shared<Vec>();
    v->m_x = x;
    v->m_y = y;
    return v;
}

std::int64_t Vec::count(const std::vector<std::shared_ptr<Vec>>& items) {
    std::int64_t n = 0;
    for (const auto& item : items)
        if (item) ++n;
    return n;
}

std::string Vec::join(const std::vector<std::string>& words, bool flag) {
    std::string out;
    // The separator depends on the text so far, not on the position: "a", "b" gives "a+b", but "",
    // "b" gives just "b".
    for (const auto& w : words) out += (out.empty() ? "" : "+") + w;
    return flag ? out + "!" : out;
}

double Vec::dot(const std::shared_ptr<Vec>& other) const {
    // An object of another class arrives here as an empty reference and counts as zero.
    if (!other) return 0.0;
    return m_x * other->m_x + m_y * other->m_y;
}

std::shared_ptr<Vec> Vec::scaled(double factor) const { return fromXY(m_x * factor, m_y * factor); }

void Vec::reset() {
    m_x = 0.0;
    m_y = 0.0;
}

std::vector<double> Vec::components() const { return {m_x, m_y}; }

std::shared_ptr<Vec> Vec::nothing() const { return nullptr; }

double Vec3::length() const { return std::sqrt(m_x * m_x + m_y * m_y + m_z * m_z); }

// Both operands must be non-null, which the caller has to ensure.
std::shared_ptr<Vec> operator+(const std::shared_ptr<Vec>& a, const std::shared_ptr<Vec>& b) {
    return Vec::fromXY(a->m_x + b->m_x, a->m_y + b->m_y);
}

std::shared_ptr<Vec> operator*(double s, const std::shared_ptr<Vec>& v) {
    return Vec::fromXY(s * v->m_x, s * v->m_y);
}

double operator*(const std::shared_ptr<Vec>& a, const std::shared_ptr<Vec>& b) { return a->dot(b); }

std::shared_ptr<Vec> operator-(const std::shared_ptr<Vec>& v) { return Vec::fromXY(-v->m_x, -v->m_y); }

// Shared by all nodes and never reset here, so numbers depend on every earlier onInit in the
// process.
int Node::onInitCalls = 0;

// Records the order of initialisation: the n-th onInit of the process stores n.
void Node::onInit() { m_init_count = ++onInitCalls; }

}  // namespace Mivra::Testbed
