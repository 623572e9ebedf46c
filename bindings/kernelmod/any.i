/* Any, declared here for SWIG rather than read from its header: inside the class, SWIG resolves
 * the element type of std::vector<Any> to the constructor's name and generates code that does
 * not compile. The declarations below are those of mivra/Core/Any.h with every type spelled out
 * in full; the wrappers call the real class, so a signature that drifts fails to compile. The
 * constructors keep the header's order, which is the order overloads are tried in. */

%{
#include "mivra/Core/Any.h"
%}

/* Both take an Any, copied in; the copy constructor answers first. */
%warnfilter(SWIGWARN_LANG_OVERLOAD_SHADOW) Mivra::Core::Any::Any(Mivra::Core::Any &&);

namespace Mivra {
namespace Core {

class Object;

enum class AnyType : int32_t {
  Int = 0,
  Real = 1,
  Bool = 2,
  String = 3,
  Object = 4,
  Array = 5,
  Undefined = 6,
};

class Any {
public:
  Any();
  Any(double value);
  Any(int64_t value);
  Any(bool value);
  Any(std::string &&value);
  Any(std::vector< Mivra::Core::Any > &&value);
  Any(std::shared_ptr< Mivra::Core::Object > &&value);
  Any(const Mivra::Core::Any &other);
  Any(Mivra::Core::Any &&other);

  static Mivra::Core::Any fromString(std::string value);
  static Mivra::Core::Any fromArray(std::vector< Mivra::Core::Any > value);
  static Mivra::Core::Any fromObject(std::shared_ptr< Mivra::Core::Object > value);

  Mivra::Core::AnyType getType() const;
  bool isInt() const;
  bool isReal() const;
  bool isBool() const;
  bool isString() const;
  bool isObject() const;
  bool isArray() const;
  bool isUndefined() const;

  double asReal() const;
  int64_t asInt() const;
  bool asBool() const;
  std::string asString() const;
  const std::vector< Mivra::Core::Any > &asArray() const;
  std::shared_ptr< Mivra::Core::Object > asObject() const;

  static const char *typeToString(const Mivra::Core::AnyType &type);
  const char *typeAsString() const;

  bool operator==(const Mivra::Core::Any &other) const;
  bool operator!=(const Mivra::Core::Any &other) const;
};

}  // namespace Core
}  // namespace Mivra
