/* _testbedmod: a test-only module built from the generator's test bundles (Testbase and
 * Testbed), the way a bundle module is built, except that both bundles are exposed, as a test
 * needs to reach every class: Testbed's classes derive from Testbase's in Python too. */
%module testbedmod

%include "common/bundle_module.i"
%include "Testbase_types.i"
%include "Testbed_types.i"

#define MIVRA_EXPOSE_Testbase
%include "Testbase_classes.i"
%include "Testbed_classes.i"

%{
#include "mivra/Core/EvaluatorContext.h"
#include "mivra/Testbase/bundle.h"
#include "mivra/Testbed/bundle.h"
%}

/* Probes: an object made through the bundles' registered factories, as the evaluator makes it,
 * and the typemaps of the shared layer that the kernel's runtime part does not use yet. */
%inline %{
namespace MivraBindingProbe {
/* The object that the factory registered under `key` makes; empty when there is none. */
std::shared_ptr<Mivra::Core::Object> makeByFactory(const std::string &key) {
  Mivra::Core::EvaluatorContext context;
  Testbase_register_factories(&context);
  Testbed_register_factories(&context);
  std::optional<Mivra::Core::FactoryMethod> factory = context.lookup(key);
  return factory ? (*factory)() : std::shared_ptr<Mivra::Core::Object>();
}

std::string pathText(const std::filesystem::path &path) { return path.string(); }
std::string pathValueText(std::filesystem::path path) { return path.string(); }
std::string optionalText(const std::optional<std::string> &text) {
  return text ? "value:" + *text : "none";
}
std::string optionalValueText(std::optional<std::string> text) {
  return text ? "value:" + *text : "none";
}
}
%}
