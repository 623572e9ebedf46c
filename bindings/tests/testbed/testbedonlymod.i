/* _testbedonlymod: a test-only module laid out as every bundle module is: it exposes the Testbed
 * classes and carries the Testbase bundle below them hidden, so Testbed proxies whose base is a
 * Testbase class derive from kernelmod.Object. The probes take and return the hidden classes. */
%module testbedonlymod

%include "common/bundle_module.i"
%include "Testbase_types.i"
%include "Testbed_types.i"
%include "Testbed_classes.i"

%{
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Testbase/bundle.h"
#include "mivra/Testbed/bundle.h"
#include "mivra/Testbase/Charges/Charge.h"
%}

%inline %{
namespace MivraHiddenProbe {
/* The object that the factory registered under `key` makes, as the hidden class Charge: empty
 * when there is no such factory or the object is no Charge. */
std::shared_ptr<Mivra::Testbase::Charges::Charge> makeCharge(const std::string &key) {
  Mivra::Core::EvaluatorContext context;
  Testbase_register_factories(&context);
  Testbed_register_factories(&context);
  std::optional<Mivra::Core::FactoryMethod> factory = context.lookup(key);
  return std::dynamic_pointer_cast<Mivra::Testbase::Charges::Charge>(factory ? (*factory)() : nullptr);
}

std::vector<std::shared_ptr<Mivra::Testbase::Charges::Charge> > makeCharges(const std::vector<std::string> &keys) {
  std::vector<std::shared_ptr<Mivra::Testbase::Charges::Charge> > charges;
  for (const std::string &key : keys) charges.push_back(makeCharge(key));
  return charges;
}

std::string chargeTag(const std::shared_ptr<Mivra::Testbase::Charges::Charge> &charge) {
  return charge ? "tag:" + charge->tag() : "empty";
}

std::vector<std::int64_t> countUp(std::int64_t n) {
  std::vector<std::int64_t> values;
  for (std::int64_t i = 0; i < n; ++i) values.push_back(i);
  return values;
}
}
%}
