/* Runtime object model: Any, Object, EvaluatorContext and the vectors they take. */

%{
#include "mivra/Core/Object.h"
#include "mivra/Core/EvaluatorContext.h"
%}

namespace Mivra {
class ModelDeclaration;
namespace Core {
class Any;
class Object;
}
}

%mivra_object_class(Mivra::Core::Object)

%template(ObjectVector) std::vector< std::shared_ptr< Mivra::Core::Object > >;
%template(AnyVector) std::vector< Mivra::Core::Any >;
%template(StringVector) std::vector< std::string >;
%template(DoubleVector) std::vector< double >;
%template(BoolVector) std::vector< bool >;

%mivra_vector_rvalue(std::vector< Mivra::Core::Any >)

/* Object: Python reads names, owners and declarations but never writes them, and the typed
 * reads are C++ templates. */
%ignore Mivra::Core::Object::setName;
%ignore Mivra::Core::Object::get;
%ignore Mivra::Core::Object::getValues;
/* Python holds objects by shared pointer and never copies one into another. */
%ignore Mivra::Core::Object::operator=;

/* extractEntriesTo appends to a Python list, as the C++ operation appends to its vector: one
 * (name, Any) tuple per entry, each Any a copy owned by Python. */
%typemap(in) std::vector< std::pair< std::string, Mivra::Core::Any > > & (std::vector< std::pair< std::string, Mivra::Core::Any > > entries) {
  if ($input == Py_None) { %argument_nullref("$type", $symname, $argnum); }
  if (!PyList_Check($input)) { %argument_fail(SWIG_TypeError, "$type", $symname, $argnum); }
  $1 = &entries;
}
%typemap(argout, fragment="SWIG_From_std_string") std::vector< std::pair< std::string, Mivra::Core::Any > > & {
  for (size_t i = 0; i < $1->size(); ++i) {
    std::pair< std::string, Mivra::Core::Any > &entry = (*$1)[i];
    PyObject *value = SWIG_NewPointerObj(SWIG_as_voidptr(new Mivra::Core::Any(std::move(entry.second))),
                                         $descriptor(Mivra::Core::Any *), SWIG_POINTER_OWN);
    PyObject *pair = value ? Py_BuildValue("(NN)", SWIG_From_std_string(entry.first), value) : 0;
    if (!pair || PyList_Append($input, pair) != 0) {
      Py_XDECREF(pair);
      SWIG_fail;
    }
    Py_DECREF(pair);
  }
}

/* The registries hold C++ functions that Python can neither make nor call. */
%mivra_opaque_result(std::optional< Mivra::Core::FactoryMethod >)

%include "kernelmod/any.i"
%include "mivra/ModelDeclFwd.h"
%include "mivra/Core/Object.h"
%include "mivra/Core/EvaluatorContext.h"
